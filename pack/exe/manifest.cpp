#include "pack/exe/manifest.h"

#include <stdexcept>
#include <vector>

#include "pack/error.h"
#include "pack/exe/file_io.h"
#include "pack/exe/xml_check.h"

namespace pack::exe {

// supportedOS, in order: Vista, 7, 8, 8.1, 10 (which 11 shares).
const char kApplicationManifest[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level="asInvoker" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
  <application xmlns="urn:schemas-microsoft-com:asm.v3">
    <windowsSettings>
      <longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>
    </windowsSettings>
  </application>
  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">
    <application>
      <supportedOS Id="{e2011457-1546-43c5-a5fe-008deee3d3f0}"/>
      <supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>
      <supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>
      <supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>
      <supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>
    </application>
  </compatibility>
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>
</assembly>
)";

}  // namespace pack::exe

namespace pack::exe {

std::string application_manifest_with_level(const std::string& level) {
    std::string text = kApplicationManifest;
    const std::string invoker = "level=\"asInvoker\"";
    size_t at = text.find(invoker);
    if (at == std::string::npos) throw std::logic_error("default manifest without its execution level");
    return text.replace(at, invoker.size(), "level=\"" + level + "\"");
}

std::string read_user_manifest(const std::string& path) {
    std::vector<uint8_t> bytes = read_small_file(path, kMaxManifestSize, "manifest");
    std::string text(bytes.begin(), bytes.end());
    XmlCheck check = check_xml(text);
    if (!check.problem.empty()) fail(path, "not a usable manifest: " + check.problem);
    if (local_name(check.root) != "assembly") {
        fail(path, "not a usable manifest: the root element is <" + check.root + ">, not <assembly>");
    }
    return text;
}

std::string execution_level_of(const std::string& manifest) {
    std::string level;
    XmlCheck check = check_xml(manifest, [&](const XmlElement& element) {
        if (local_name(element.name) != "requestedExecutionLevel") return;
        for (const auto& [key, value] : element.attributes) {
            if (key == "level" && level.empty()) level = value;
        }
    });
    return check.problem.empty() ? level : std::string();
}

}  // namespace pack::exe

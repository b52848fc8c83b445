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

std::string with_utf8_code_page(const std::string& manifest) {
    std::string text = manifest;
    const std::string end = "</windowsSettings>";
    size_t at = text.find(end);
    if (at == std::string::npos) throw std::logic_error("default manifest without its windows settings");
    return text.insert(at, "  <activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8"
                           "</activeCodePage>\n    ");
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

namespace pack::exe {

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the content of the first start tag named LOCAL (any prefix) begins in TEXT, or npos.
// TEXT is well-formed, so a '<' followed by a name and a '>' is a tag unless it sits in a
// comment or CDATA; a manifest that names the element there as well is not worth the parse.
size_t content_of_first(const std::string& text, const std::string& local) {
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        size_t name_end = at + 1;
        while (name_end < text.size() && !is_xml_space(text[name_end]) && text[name_end] != '>' &&
               text[name_end] != '/') {
            ++name_end;
        }
        if (local_name(text.substr(at + 1, name_end - at - 1)) != local) continue;
        size_t close = text.find('>', name_end);
        if (close == std::string::npos || text[close - 1] == '/') return std::string::npos;
        return close + 1;
    }
    return std::string::npos;
}

}  // namespace

std::string active_code_page_of(const std::string& manifest) {
    bool found = false;
    XmlCheck check = check_xml(manifest, [&](const XmlElement& element) {
        found = found || local_name(element.name) == "activeCodePage";
    });
    if (!check.problem.empty() || !found) return {};
    size_t start = content_of_first(manifest, "activeCodePage");
    if (start == std::string::npos) return {};
    size_t end = manifest.find('<', start);
    while (start < end && is_xml_space(manifest[start])) ++start;
    while (end > start && is_xml_space(manifest[end - 1])) --end;
    return manifest.substr(start, end - start);
}

}  // namespace pack::exe

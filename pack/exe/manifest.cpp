/*
 * Builds the manifest text packed executables carry and checks a user's own. The default is one
 * constant: application_manifest_with_level and with_utf8_code_page edit it by finding a fixed
 * piece of text, and throw logic_error when that piece is gone, so the constant and these searches
 * must change together. read_user_manifest checks size, XML, root element and execution level, in
 * that order. The level readers and active_code_page_of parse with check_xml's element callback,
 * so a manifest that is not well-formed XML yields no level and no code page.
 */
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
    // Only the first occurrence is replaced; the default holds exactly one.
    size_t at = text.find(invoker);
    if (at == std::string::npos) throw std::logic_error("default manifest without its execution level");
    return text.replace(at, invoker.size(), "level=\"" + level + "\"");
}

std::string with_utf8_code_page(const std::string& manifest) {
    std::string text = manifest;
    const std::string end = "</windowsSettings>";
    size_t at = text.find(end);
    if (at == std::string::npos) throw std::logic_error("default manifest without its windows settings");
    // Inserted where "</windowsSettings>" starts, after its four spaces of indentation: those plus
    // the two leading spaces indent the new element by six, and the trailing newline and four
    // spaces put the closing tag back where it was.
    return text.insert(at, "  <activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8"
                           "</activeCodePage>\n    ");
}

std::string read_user_manifest(const std::string& path) {
    // read_small_file refuses a file over kMaxManifestSize or not regular before any XML is looked
    // at.
    std::vector<uint8_t> bytes = read_small_file(path, kMaxManifestSize, "manifest");
    std::string text(bytes.begin(), bytes.end());
    XmlCheck check = check_xml(text);
    if (!check.problem.empty()) fail(path, "not a usable manifest: " + check.problem);
    // local_name drops any prefix, so a root written as <asm:assembly> is accepted too.
    if (local_name(check.root) != "assembly") {
        fail(path, "not a usable manifest: the root element is <" + check.root + ">, not <assembly>");
    }
    // Checked last, with a parse of its own through trust_elements_of.
    std::string ambiguous = execution_level_problem(text);
    if (!ambiguous.empty()) fail(path, "not a usable manifest: " + ambiguous);
    return text;
}

namespace {

bool is_xml_white_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// " requireAdministrator " becomes "requireAdministrator"; a value of white space only becomes "".
std::string trimmed(const std::string& text) {
    size_t start = 0, end = text.size();
    while (start < end && is_xml_white_space(text[start])) ++start;
    while (end > start && is_xml_white_space(text[end - 1])) --end;
    return text.substr(start, end - start);
}

// The elements that decide the execution level, as the loader finds them: by local name, any
// prefix (the namespace a manifest declares them in varies between tools).
struct TrustElements {
    size_t trust_infos = 0;
    size_t requested_levels = 0;
    std::vector<std::string> levels;  // trimmed, of the requestedExecutionLevel elements that have one
    bool well_formed = false;
};

TrustElements trust_elements_of(const std::string& manifest) {
    TrustElements found;
    // Every element passes through the callback; a requestedExecutionLevel without a level
    // attribute is counted but adds no level.
    XmlCheck check = check_xml(manifest, [&](const XmlElement& element) {
        std::string name = local_name(element.name);
        if (name == "trustInfo") ++found.trust_infos;
        if (name != "requestedExecutionLevel") return;
        ++found.requested_levels;
        for (const auto& [key, value] : element.attributes) {
            if (key == "level") found.levels.push_back(trimmed(value));
        }
    });
    found.well_formed = check.problem.empty();
    // Clearing the counts makes a manifest that is not well-formed report no elements, whatever
    // the callback saw before the problem.
    if (!found.well_formed) found = TrustElements{};
    return found;
}

}  // namespace

std::string execution_level_of(const std::string& manifest) {
    std::vector<std::string> levels = execution_levels_of(manifest);
    // The first in document order, or "" when no element carries a level.
    return levels.empty() ? std::string() : levels.front();
}

std::vector<std::string> execution_levels_of(const std::string& manifest) {
    return trust_elements_of(manifest).levels;
}

std::string execution_level_problem(const std::string& manifest) {
    TrustElements found = trust_elements_of(manifest);
    // trustInfo elements are counted first: two trustInfo elements holding one
    // requestedExecutionLevel each are reported for the trustInfo elements. A manifest that is not
    // well-formed counts nothing and gives "".
    if (found.trust_infos > 1) {
        return "it has " + std::to_string(found.trust_infos) +
               " <trustInfo> elements, and which one Windows applies decides whether the program runs elevated; "
               "keep one";
    }
    if (found.requested_levels > 1) {
        return "it has " + std::to_string(found.requested_levels) +
               " <requestedExecutionLevel> elements, and which one Windows applies decides whether the program "
               "runs elevated; keep one";
    }
    return "";
}

}  // namespace pack::exe

namespace pack::exe {

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the content of the first start tag named LOCAL (any prefix) begins in TEXT, or npos.
// TEXT is well-formed, so a '<' followed by a name and a '>' is a tag unless it sits in a
// comment or CDATA; a manifest that names the element there as well is not worth the parse.
size_t content_of_first(const std::string& text, const std::string& local) {
    // Each '<' is tried as a tag start: "<asm:activeCodePage>" matches LOCAL, while a closing tag
    // gives an empty name because the name stops at its '/'.
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        size_t name_end = at + 1;
        while (name_end < text.size() && !is_xml_space(text[name_end]) && text[name_end] != '>' &&
               text[name_end] != '/') {
            ++name_end;
        }
        if (local_name(text.substr(at + 1, name_end - at - 1)) != local) continue;
        size_t close = text.find('>', name_end);
        // A self-closing "<activeCodePage/>" has no content, so npos.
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
    // The parse comes first, so the text scan below runs only on well-formed XML that holds the
    // element.
    if (!check.problem.empty() || !found) return {};
    size_t start = content_of_first(manifest, "activeCodePage");
    if (start == std::string::npos) return {};
    // The content ends at the next '<', so "<activeCodePage> UTF-8 </activeCodePage>" gives
    // "UTF-8" once trimmed.
    size_t end = manifest.find('<', start);
    while (start < end && is_xml_space(manifest[start])) ++start;
    while (end > start && is_xml_space(manifest[end - 1])) --end;
    return manifest.substr(start, end - start);
}

}  // namespace pack::exe

// The application manifest every packed executable carries as RT_MANIFEST 1.
#pragma once

#include <string>
#include <vector>

namespace pack::exe {

// UTF-8 XML without a byte order mark: runs as the invoking user (no elevation prompt, no
// installer detection), long paths on, the Windows versions from Vista to 10/11 declared
// supported (so the system applies no compatibility shims that would change what the launcher
// sees), and version 6 of the common controls for the message boxes the launcher may show.
extern const char kApplicationManifest[];

// The same manifest asking for execution level LEVEL ("requireAdministrator", say) instead of
// "asInvoker"; nothing else differs.
std::string application_manifest_with_level(const std::string& level);

// MANIFEST (ours, as the functions above make it) with UTF-8 as the process's active code
// page: the ANSI functions of the system and the narrow ones of the C runtime then take and
// give UTF-8 (Windows 10 1903 and later; older systems ignore the setting).
std::string with_utf8_code_page(const std::string& manifest);

// The text of the manifest's activeCodePage element ("UTF-8", say), or "" when it has none or
// is not well-formed XML.
std::string active_code_page_of(const std::string& manifest);

// The largest manifest a user may give: the system reads manifests of a few kilobytes; a far
// larger file is the wrong one.
constexpr size_t kMaxManifestSize = 64 * 1024;

// Reads the user's manifest PATH (--manifest) and checks it: UTF-8, well-formed XML (see
// xml_check.h) with an <assembly> root, at most kMaxManifestSize bytes. Refused as PackError
// "PATH: PROBLEM". Returns its bytes as they are.
std::string read_user_manifest(const std::string& path);

// The level attribute of the manifest's requestedExecutionLevel element as Windows reads it,
// with the XML white space around it trimmed (Windows elevates for level=" requireAdministrator "
// as for the plain value), or "" when it has none or is not well-formed XML. For a manifest with
// several such elements (which read_user_manifest refuses), the first one's.
std::string execution_level_of(const std::string& manifest);

// The level attributes of every requestedExecutionLevel element of MANIFEST, trimmed the same
// way, in document order (elements without one left out); none when it is not well-formed XML.
std::vector<std::string> execution_levels_of(const std::string& manifest);

// What makes the execution level of MANIFEST (well-formed XML) ambiguous, or "": more than one
// trustInfo element, or more than one requestedExecutionLevel element. Which of them Windows
// applies is not something an application should rest on, least of all the decision whether
// it runs elevated.
std::string execution_level_problem(const std::string& manifest);

}  // namespace pack::exe

// Paths as text, for both systems the packer runs on: which characters separate folders, how a
// name is joined to a folder, which folder holds a path. Pure functions; the style is an
// argument (the running system's is os::path_style()), so both are tested everywhere.
#pragma once

#include <string>

namespace pack {

// posix: '/' separates, "/" is the root. windows: '\' and '/' separate; roots are "C:\", "C:",
// "\", "\\server\share\" and the "\\?\" and "\\.\" forms of these.
enum class PathStyle { posix, windows };

bool is_separator(char c, PathStyle style);

// The separator this style writes when it joins.
char preferred_separator(PathStyle style);

// REL (a relative path with '/' between components) below FOLDER, with the style's separator:
// "app" + "sub/x.dll" is "app/sub/x.dll" (posix) or "app\sub\x.dll" (windows). No separator is
// added after one FOLDER already ends with ("/", "C:\"), nor after a bare drive ("C:").
std::string join_path(const std::string& folder, const std::string& rel, PathStyle style);

// PATH without the separators it ends with, except those that belong to its root: "app//" is
// "app", "/" and "C:\" stay.
std::string without_trailing_separators(const std::string& path, PathStyle style);

// The last component of PATH: what follows its root and its last separator ("x.exe" for
// "out/x.exe", and with the windows style for "out\x.exe", ".\x.exe" and the drive-relative
// "C:x.exe"); "" when PATH ends in a separator or is a root.
std::string last_component(const std::string& path, PathStyle style);

// The folder that holds PATH, for messages and for finding files beside a program: "." for a
// bare name, the root for a name right below it ("/", "C:\"), "C:" for "C:name".
std::string parent_folder(const std::string& path, PathStyle style);

}  // namespace pack

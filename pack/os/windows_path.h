// The form in which the Windows side hands paths to file calls. Pure text functions, here so
// that they are tested natively; pack/os/win32/ supplies the current folders.
#pragma once

#include <string>

namespace pack::os {

// What a Windows path is anchored to, which decides what completes it.
enum class WindowsPathKind {
    verbatim,        // "\\?\..." and device paths such as "\\.\pipe\x": used as they are
    unc,             // "\\server\share\..."
    drive_absolute,  // "C:\...", and "\\.\C:\..."
    drive_relative,  // "C:name": below the current folder of drive C
    rooted,          // "\name": below the root of the current folder's drive or share
    relative,        // "name": below the current folder
};

WindowsPathKind windows_path_kind(const std::string& path);

// PATH in its "\\?\" form ("\\?\C:\..." or "\\?\UNC\server\share\..."): absolute, '\' as the
// only separator, empty and "." components dropped, ".." taking away the component before it
// (never the root), every other component kept as it is. Unlike the system's own completion of
// a path, trailing dots and spaces stay and "nul.txt" stays a file name: the packer opens
// exactly the names it listed. BASE completes a relative, rooted or drive-relative PATH: an
// absolute path, the current folder (for "C:name", the current folder of drive C). A verbatim
// PATH is returned with '/' made '\' and nothing else changed.
std::string windows_long_path(const std::string& path, const std::string& base);

// PATH completed the same way, in the form other programs take: "C:\..." and "\\server\share\..."
// without the "\\?\" prefix, which not every program accepts. A verbatim PATH, and a path
// that BASE cannot complete, are returned as windows_long_path returns them.
std::string windows_absolute_path(const std::string& path, const std::string& base);

}  // namespace pack::os

// Text and paths as the Win32 calls take them; shared by the Win32 files of the seam.
#pragma once

#include <windows.h>

#include <string>

#include "pack/os/os.h"
#include "pack/os/wide_text.h"
#include "pack/os/windows_path.h"

namespace pack::os {

// WTF-8 to UTF-16; bytes that are no WTF-8 (they never come from the system) as U+FFFD each.
inline std::wstring wide(const std::string& text) {
    std::optional<std::u16string> units = utf16_from_wtf8(text);
    if (!units) {
        std::wstring out;
        for (unsigned char c : text) out.push_back(c < 0x80 ? static_cast<wchar_t>(c) : L'\xfffd');
        return out;
    }
    return std::wstring(units->begin(), units->end());
}

inline std::string narrow(const wchar_t* text, size_t length) {
    return wtf8_from_utf16(std::u16string(text, text + length));
}

// The process's current folder, or, for LETTER, the current folder of that drive (which the
// system keeps per drive for "C:name" paths). "" when the system gives none.
inline std::string current_folder(wchar_t letter = 0) {
    // The system completes "C:" alone to the current folder of drive C.
    wchar_t drive[3] = {letter, L':', 0};
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = letter ? GetFullPathNameW(drive, static_cast<DWORD>(buffer.size()), buffer.data(), nullptr)
                         : GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (n == 0) return "";
        // Both return the size needed, terminator included, when the buffer is too small.
        if (n < buffer.size()) return narrow(buffer.data(), n);
        buffer.resize(n);
    }
}

// The folder a relative PATH is completed against: the current folder, or the current folder
// of its drive; "" for a path that needs none.
inline std::string completion_base(const std::string& path) {
    switch (windows_path_kind(path)) {
        case WindowsPathKind::relative:
        case WindowsPathKind::rooted: return current_folder();
        case WindowsPathKind::drive_relative: return current_folder(static_cast<wchar_t>(path[0]));
        default: return std::string();
    }
}

// The "\\?\" form of PATH for a file call (see windows_long_path). ERROR_PATH_NOT_FOUND for an
// empty path, which would otherwise complete to the current folder.
inline int api_path(const std::string& path, std::wstring* out) {
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    *out = wide(windows_long_path(path, completion_base(path)));
    return 0;
}

}  // namespace pack::os

// Program path, final paths, short and full paths, attributes and tree removal, fake side of
// the seam.
#include <wchar.h>
#include <wctype.h>

#include <string>
#include <vector>

#include <vector>

#include "platform/fake/fake_os.h"
#include "platform/os.h"

// Length without terminator when it fits, otherwise the size needed: "abc" into 4 units returns 3,
// into 3 units returns 4 and writes nothing.
static uint32_t copy_out(const std::wstring& text, wchar_t* buffer, uint32_t size) {
    if (text.size() + 1 > size) return (uint32_t)text.size() + 1;
    wmemcpy(buffer, text.c_str(), text.size() + 1);
    return (uint32_t)text.size();
}

uint32_t os_get_module_file_name(wchar_t* buffer, uint32_t size) {
    if (fake_os_call("GetModuleFileNameW", std::to_string(size))) return 0;
    const std::wstring& name = fake_os().module_file_name;
    // The system cuts the path short and reports the full size.
    if (name.size() + 1 > size) {
        // With size 4 and an 11-unit path, three units and a terminator are written and 4 is
        // returned, so a return equal to `size` marks the cut.
        wmemcpy(buffer, name.c_str(), size - 1);
        buffer[size - 1] = 0;
        return size;
    }
    return copy_out(name, buffer, size);
}

static bool exists(const std::wstring& path) {
    // A path with a final_paths entry counts as existing without any entry in the tree.
    return fake_os().files.count(path) != 0 || fake_os().final_paths.count(path) != 0;
}

// Handles for final-path queries carry the index of the path they name.
static std::vector<std::wstring> opened_paths;

os_handle os_open_for_final_path(const wchar_t* path) {
    if (fake_os_call("CreateFileW(query)", narrow(path)) || !exists(path)) return OS_INVALID_HANDLE;
    opened_paths.push_back(path);
    // The handle is 0x50000 plus the index into opened_paths: the first open gets 0x50000, the
    // second 0x50001. Nothing here removes entries, so each index stays valid.
    return (os_handle)(intptr_t)(0x50000 + opened_paths.size() - 1);
}

std::wstring fake_path_of_handle(os_handle handle) {
    intptr_t value = (intptr_t)handle;
    // Held directories, 0x60000 plus their index in FakeOs::held, are tried first; file handles,
    // which start at 1, and OS_INVALID_HANDLE fall below both ranges and give the empty string.
    if (value >= 0x60000 && (size_t)(value - 0x60000) < fake_os().held.size()) {
        return fake_os().held[(size_t)(value - 0x60000)].path;
    }
    if (value >= 0x50000 && (size_t)(value - 0x50000) < opened_paths.size()) return opened_paths[(size_t)(value - 0x50000)];
    return std::wstring();
}

uint32_t os_get_final_path_name(os_handle file, wchar_t* buffer, uint32_t size) {
    // Checked before logging, so a system modelled without the function shows no call in the log.
    if (!fake_os().has_final_path_function) return 0;
    if (fake_os_call("GetFinalPathNameByHandleW", std::to_string(size))) return 0;
    const std::wstring& path = opened_paths.at((size_t)(intptr_t)file - 0x50000);
    auto found = fake_os().final_paths.find(path);
    // A mapped final path comes back as it is; otherwise the opened path gets the long prefix, so
    // "C:\a" becomes "\\?\C:\a".
    std::wstring final_path =
        found != fake_os().final_paths.end() ? found->second : L"\\\\?\\" + path;
    return copy_out(final_path, buffer, size);
}

uint32_t os_get_short_path_name(const wchar_t* path, wchar_t* buffer, uint32_t size) {
    if (fake_os_call("GetShortPathNameW", narrow(path) + " " + std::to_string(size))) return 0;
    std::wstring short_form;
    auto found = fake_os().short_paths.find(path);
    if (found != fake_os().short_paths.end()) {
        short_form = found->second;
    } else if (exists(path) || (wcslen(path) == 2 && path[1] == L':')) {
        short_form = path;
    } else {
        return 0;
    }
    // A null buffer returns the size needed whatever `size` says, as does a buffer too small,
    // before copy_out is reached.
    if (buffer == nullptr || short_form.size() + 1 > size) return (uint32_t)short_form.size() + 1;
    return copy_out(short_form, buffer, size);
}

// The absolute form as the system makes it: '/' is a separator too, runs of separators are one,
// '.' and '..' components are resolved (never above the root), and the last component loses
// its trailing dots and blanks (".. " is then ".."). A trailing separator stays. "\\?\" paths
// are taken as they are.
static std::wstring full_path_of(std::wstring text) {
    if (text.compare(0, 4, L"\\\\?\\") == 0) return text;
    for (wchar_t& c : text) {
        if (c == L'/') c = L'\\';
    }
    const std::wstring& current = fake_os().current_directory;
    std::wstring root, rest;
    if (text.size() >= 2 && text[0] == L'\\' && text[1] == L'\\') {
        // \\server\share\ or \\.\device\: the root holds two components.
        size_t server_end = text.find(L'\\', 2);
        // With no backslash after the server, share_end stays npos and the whole text is the root,
        // leaving nothing to resolve.
        size_t share_end = server_end == std::wstring::npos ? server_end : text.find(L'\\', server_end + 1);
        if (share_end == std::wstring::npos) {
            root = text;
        } else {
            root = text.substr(0, share_end + 1);
            rest = text.substr(share_end + 1);
        }
    } else if (text.size() >= 2 && text[1] == L':') {
        // With current directory "C:\work": "C:x" gives rest "work\x", "D:x" gives rest "x",
        // "C:\x" gives rest "x"; all get root "C:\". current.substr(3) expects current to begin
        // with a drive and a backslash.
        root = text.substr(0, 2) + L"\\";
        bool rooted = text.size() >= 3 && text[2] == L'\\';
        // "C:name" is relative to the drive's current directory.
        bool same_drive = towupper(text[0]) == towupper(current[0]);
        rest = rooted ? text.substr(3) : (same_drive ? current.substr(3) + L"\\" : L"") + text.substr(2);
    } else if (text[0] == L'\\') {
        root = current.substr(0, 2) + L"\\";
        rest = text.substr(1);
    } else {
        // A plain relative path follows the current directory: "a\..\b" with "C:\work" gives
        // "C:\work\b".
        root = current.substr(0, 2) + L"\\";
        rest = current.substr(3) + L"\\" + text;
    }
    std::vector<std::wstring> components;
    size_t start = 0;
    // Taken before the walk drops empty pieces: "a\b\" keeps its final backslash, but a rest that
    // resolves to nothing gets none after the root.
    bool trailing_separator = !rest.empty() && rest.back() == L'\\';
    // The `<=` lets the loop take the piece after the last separator, which is empty after a
    // trailing one and then dropped.
    while (start <= rest.size()) {
        size_t end = rest.find(L'\\', start);
        if (end == std::wstring::npos) end = rest.size();
        std::wstring component = rest.substr(start, end - start);
        bool last = end == rest.size();
        if (last) {
            // Only the last piece is trimmed: "name. " becomes "name", "... " becomes empty and is
            // dropped, while ".. " becomes ".." and climbs.
            size_t kept = component.find_last_not_of(L' ');
            std::wstring without_blanks = kept == std::wstring::npos ? L"" : component.substr(0, kept + 1);
            if (without_blanks == L"." || without_blanks == L"..") {
                component = without_blanks;
            } else {
                kept = component.find_last_not_of(L". ");
                component = kept == std::wstring::npos ? L"" : component.substr(0, kept + 1);
            }
        }
        if (component == L"..") {
            // A ".." at the top is ignored, so "C:\..\x" resolves to "C:\x".
            if (!components.empty()) components.pop_back();
        } else if (!component.empty() && component != L".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    std::wstring full = root;
    for (size_t i = 0; i < components.size(); ++i) full += (i > 0 ? L"\\" : L"") + components[i];
    if (trailing_separator && !components.empty()) full += L"\\";
    return full;
}

uint32_t os_get_full_path_name(const wchar_t* path, uint32_t size, wchar_t* buffer) {
    // The call is logged even for an empty path, which then fails with 0 before full_path_of sees
    // it.
    if (fake_os_call("GetFullPathNameW", narrow(path)) || path[0] == 0) return 0;
    return copy_out(full_path_of(path), buffer, size);
}

uint32_t os_get_file_attributes(const wchar_t* path) {
    if (fake_os_call("GetFileAttributesW", narrow(path))) return OS_INVALID_FILE_ATTRIBUTES;
    auto found = fake_os().files.find(path);
    if (found == fake_os().files.end()) return OS_INVALID_FILE_ATTRIBUTES;
    // Every non-directory entry reports 0x80u; a link adds the reparse-point bit to either kind.
    return (found->second.is_directory ? OS_FILE_ATTRIBUTE_DIRECTORY : 0x80u) |
           (found->second.is_link ? OS_FILE_ATTRIBUTE_REPARSE_POINT : 0u);
}

// Reading a cached directory's stamp, asking for file sizes and moving a directory into place,
// fake side of the seam, over FakeOs::files.
#include <wctype.h>

#include <algorithm>

#include "platform/fake/fake_os.h"
#include "platform/os.h"

// The Windows system error numbers this file reports for a missing path and for a refused one.
static const uint32_t error_file_not_found = 2;
static const uint32_t error_access_denied = 5;
// Held directory handles are this base plus their index in FakeOs::held, which keeps them far
// above the file handles (index + 1) and apart from the search handles based at 0x10000.
static const intptr_t first_held_handle = 0x60000;

static bool move_tree(const std::wstring& source, const std::wstring& target);

// Opens an existing file as the call `kind` ("CreateFileW(read)", "NtOpenFile(update)"), the
// handle's position starting at 0 in `positions`.
static os_handle open_existing_file(const char* kind, const wchar_t* path, std::map<size_t, size_t>& positions) {
    // The injected failure is checked before the lookup, so a call set to fail fails even for a
    // path that does not exist, with the test's chosen error or access denied.
    if (fake_os_call(kind, narrow(path))) {
        fake_os().last_error = fake_failure_error(kind, error_access_denied);
        return OS_INVALID_HANDLE;
    }
    auto found = fake_os().files.find(path);
    if (found == fake_os().files.end() || found->second.is_directory) {
        // A directory at the path is refused as access denied; only a missing path reports file
        // not found.
        fake_os().last_error = found == fake_os().files.end() ? error_file_not_found : error_access_denied;
        return OS_INVALID_HANDLE;
    }
    // Another process holds it open without sharing it.
    if (fake_os().locked_files.count(path) != 0) {
        fake_os().last_error = OS_ERROR_SHARING_VIOLATION;
        return OS_INVALID_HANDLE;
    }
    fake_os().open_files.push_back(path);
    // The handle is the new length of open_files, that is the path's index + 1: with two files
    // already open the next handle is 3 and names open_files[2]. Its position in the caller's map
    // starts again at 0.
    positions[fake_os().open_files.size()] = 0;
    return (os_handle)(intptr_t)fake_os().open_files.size();
}

os_handle fake_open_existing_file(const char* kind, const wchar_t* path) {
    // Shares the read positions with os_open_file_for_reading; only the logged and failable call
    // kind differs.
    return open_existing_file(kind, path, fake_os().read_positions);
}

os_handle os_open_file_for_reading(const wchar_t* path) {
    return open_existing_file("CreateFileW(read)", path, fake_os().read_positions);
}

os_handle os_open_file_in_directory_for_update(os_handle directory, const wchar_t* name) {
    // The full path is the held or final-path handle's path, a backslash, then the name.
    std::wstring path = fake_path_of_handle(directory) + L"\\" + name;
    auto found = fake_os().files.find(path);
    // A link at the name, or a file with a second name, is not written through.
    if (found != fake_os().files.end() && (found->second.is_link || found->second.links > 1)) {
        // The call is still logged so its count advances, but an injected failure is ignored
        // because the link refusal happens anyway. A file with links == 2 is refused just like a
        // link.
        fake_os_call("NtOpenFile(update)", narrow(path));
        fake_os().last_error = error_access_denied;
        return OS_INVALID_HANDLE;
    }
    // Update opens keep their positions in update_positions, apart from the read positions of the
    // same handle numbers.
    return open_existing_file("NtOpenFile(update)", path.c_str(), fake_os().update_positions);
}

static const std::string& content_of(os_handle file) {
    // at() throws for a handle that was never given out. files[] adds an empty entry when the
    // opened path is gone, so such a file reads as empty.
    return fake_os().files[fake_os().open_files.at((size_t)(intptr_t)file - 1)].content;
}

bool os_get_open_file_size(os_handle file, uint64_t* size) {
    // On an injected failure *size is left unchanged.
    if (fake_os_call("GetFileSizeEx", handle_text(file))) return false;
    *size = content_of(file).size();
    return true;
}

bool os_read_file(os_handle file, void* bytes, uint32_t size, uint32_t* read) {
    if (fake_os_call("ReadFile", std::to_string(size))) {
        *read = 0;
        return false;
    }
    const std::string& content = content_of(file);
    size_t& position = fake_os().read_positions[(size_t)(intptr_t)file];
    // The position is clamped to the content size, so a file that shrank below it gives 0 bytes
    // instead of a wrapped count. With 10 bytes, position 8 and size 4, two bytes are copied and
    // the position becomes 10.
    size_t count = std::min<size_t>(size, content.size() - std::min(position, content.size()));
    content.copy((char*)bytes, count, position);
    position += count;
    *read = (uint32_t)count;
    return true;
}

bool os_read_file_at(os_handle file, uint64_t offset, void* bytes, uint32_t size, uint32_t* read) {
    if (fake_os_call("ReadFile(at)", std::to_string(offset) + " " + std::to_string(size))) {
        *read = 0;
        return false;
    }
    const std::string& content = content_of(file);
    // This read leaves the handle's position alone. An offset past the end is clamped and reads 0
    // bytes, and that still counts as success.
    size_t from = (size_t)std::min<uint64_t>(offset, content.size());
    size_t count = std::min<size_t>(size, content.size() - from);
    content.copy((char*)bytes, count, from);
    *read = (uint32_t)count;
    return true;
}

uint32_t os_get_system_directory(wchar_t* buffer, uint32_t size) {
    if (fake_os_call("GetSystemDirectoryW")) return 0;
    const std::wstring& directory = fake_os().system_directory;
    // The buffer must hold the path and its terminator: the 19-character default needs a size of
    // at least 20, and 19 gives 0. On success the length without the terminator is returned.
    if (directory.size() >= size) return 0;
    wmemcpy(buffer, directory.c_str(), directory.size() + 1);
    return (uint32_t)directory.size();
}

bool os_get_file_size_and_attributes(const wchar_t* path, uint64_t* size, uint32_t* attributes) {
    // A failure or a missing path returns false without setting last_error. A directory reports
    // size 0 and the directory attribute; anything else reports 0x80.
    if (fake_os_call("GetFileAttributesExW", narrow(path))) return false;
    auto found = fake_os().files.find(path);
    if (found == fake_os().files.end()) return false;
    *size = found->second.is_directory ? 0 : found->second.content.size();
    *attributes = found->second.is_directory ? OS_FILE_ATTRIBUTE_DIRECTORY : 0x80u;  // NORMAL
    return true;
}

// Once: what another process does just before a rename, by name or on a held handle.
static void run_hook_before_rename(void) {
    // The hook is taken out before it runs, so it runs only once even when it renames again itself
    // or installs a new hook.
    if (!fake_os().during_move_directory) return;
    std::function<void()> hook = fake_os().during_move_directory;
    fake_os().during_move_directory = nullptr;
    hook();
}

// Moves `source` and everything below it to `target`, and every held handle with it.
static bool move_tree(const std::wstring& source, const std::wstring& target) {
    auto& files = fake_os().files;
    auto found = files.find(source);
    if (found == files.end() || !found->second.is_directory) {
        fake_os().last_error = error_file_not_found;
        return false;
    }
    // Moved entries are collected first and inserted after the scan, so keys created under the
    // target are not met again by the same scan. Copying each FakeFile carries its identity along,
    // and an entry already at a target name is overwritten.
    std::map<std::wstring, FakeFile> moved;
    for (auto it = files.begin(); it != files.end();) {
        const std::wstring& name = it->first;
        // The prefix must end at the path's end or at a backslash, so moving C:\a takes C:\a\f but
        // not C:\ab. The comparison is case-sensitive.
        bool inside = name.compare(0, source.size(), source) == 0 &&
                      (name.size() == source.size() || name[source.size()] == L'\\');
        if (inside) {
            moved[target + name.substr(source.size())] = it->second;
            it = files.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& entry : moved) files[entry.first] = entry.second;
    for (FakeHeld& held : fake_os().held) {
        bool inside = held.path.compare(0, source.size(), source) == 0 &&
                      (held.path.size() == source.size() || held.path[source.size()] == L'\\');
        // Only open handles follow the tree; closed ones keep their old path.
        if (held.open && inside) held.path = target + held.path.substr(source.size());
    }
    return true;
}

bool fake_held_at_or_below(const std::wstring& path) {
    for (const FakeHeld& held : fake_os().held) {
        bool inside = held.path.compare(0, path.size(), path) == 0 &&
                      (held.path.size() == path.size() || held.path[path.size()] == L'\\');
        // The same prefix rule as move_tree; a closed handle does not count.
        if (held.open && inside) return true;
    }
    return false;
}

static FakeHeld* held_of(os_handle handle) {
    intptr_t index = (intptr_t)handle - first_held_handle;
    // Any value outside the held range gives nullptr: file handle 1 gives a negative index.
    if (index < 0 || (size_t)index >= fake_os().held.size()) return nullptr;
    return &fake_os().held[(size_t)index];
}

os_handle os_open_directory_held(const wchar_t* path, bool for_deletion) {
    if (for_deletion && fake_os().before_open_for_deletion) {
        // A copy: the hook may take itself away.
        std::function<void(const std::wstring&)> hook = fake_os().before_open_for_deletion;
        hook(path);
    }
    if (fake_os_call(for_deletion ? "CreateFileW(held, delete)" : "CreateFileW(held)", narrow(path))) {
        fake_os().last_error = fake_failure_error(for_deletion ? "CreateFileW(held, delete)" : "CreateFileW(held)",
                                                  error_access_denied);
        return OS_INVALID_HANDLE;
    }
    auto found = fake_os().files.find(path);
    if (found == fake_os().files.end()) {
        fake_os().last_error = error_file_not_found;
        return OS_INVALID_HANDLE;
    }
    // A directory open without delete sharing refuses an open for deletion, and one open for
    // deletion refuses every open that does not share deletion.
    for (const FakeHeld& held : fake_os().held) {
        // Only an exact path match on an open hold conflicts. Two plain holds coexist, and holds
        // on children do not block a parent.
        if (held.open && held.path == path && (for_deletion || held.for_deletion)) {
            fake_os().last_error = OS_ERROR_SHARING_VIOLATION;
            return OS_INVALID_HANDLE;
        }
    }
    return fake_hold_directory(path, for_deletion);
}

os_handle fake_hold_directory(const std::wstring& path, bool for_deletion) {
    FakeHeld held;
    held.path = path;
    held.for_deletion = for_deletion;
    fake_os().held.push_back(held);
    // fake_close_held only clears open and never removes the entry, so a handle's index keeps
    // naming its entry. The first handle is 0x60000.
    return (os_handle)(first_held_handle + (intptr_t)fake_os().held.size() - 1);
}

void os_let_child_processes_inherit(os_handle handle) {
    // Only logged; no state changes.
    fake_os_call("SetHandleInformation(inherit)", handle_text(handle));
}

bool os_get_file_identity(os_handle file, os_file_identity* identity) {
    if (fake_os_call("GetFileInformationByHandle", handle_text(file))) {
        fake_os().last_error = fake_failure_error("GetFileInformationByHandle", error_access_denied);
        return false;
    }
    std::wstring path = fake_path_of_handle(file);
    auto found = fake_os().files.find(path);
    if (found == fake_os().files.end()) return false;
    // Identities come lazily from a counter that starts at 1, so 0 means none given yet.
    if (found->second.identity == 0) found->second.identity = ++fake_os().identities_given;
    identity->attributes = (found->second.is_directory ? OS_FILE_ATTRIBUTE_DIRECTORY : 0x80u) |
                           (found->second.is_link ? OS_FILE_ATTRIBUTE_REPARSE_POINT : 0u);
    // The volume is the path's drive letter uppercased, so c:\x and C:\x give the same value.
    identity->volume = (uint32_t)towupper((wint_t)path[0]);
    identity->index = found->second.identity;
    return true;
}

bool os_rename_held(os_handle directory, const wchar_t* to) {
    // The other process acts even before this call is logged or failed, so a test can change the
    // tree and still see the rename fail.
    run_hook_before_rename();
    if (fake_os_call("SetFileInformationByHandle(rename)", handle_text(directory) + " | " + narrow(to))) {
        fake_os().last_error = fake_failure_error("SetFileInformationByHandle(rename)", error_access_denied);
        return false;
    }
    FakeHeld* held = held_of(directory);
    // Only an open handle taken for deletion may be renamed.
    if (held == nullptr || !held->open || !held->for_deletion) {
        fake_os().last_error = error_access_denied;
        return false;
    }
    if (fake_os().files.count(to) != 0) {
        fake_os().last_error = OS_ERROR_ALREADY_EXISTS;
        return false;
    }
    for (const std::wstring& locked : fake_os().locked_files) {
        // Any locked file strictly below the held directory blocks the rename; the directory
        // itself does not match because of the added backslash.
        if (locked.compare(0, held->path.size() + 1, held->path + L"\\") == 0) {
            fake_os().last_error = error_access_denied;
            return false;
        }
    }
    // A copy is needed because move_tree rewrites held->path through the held list while it runs.
    // move_tree fails with file not found when a hook has removed the source.
    std::wstring source = held->path;
    if (!move_tree(source, to)) return false;
    return true;
}

void fake_close_held(os_handle handle) {
    FakeHeld* held = held_of(handle);
    // Unknown handles are ignored.
    if (held != nullptr) held->open = false;
}

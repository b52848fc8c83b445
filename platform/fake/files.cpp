// Files and directories, fake side of the seam: an in-memory tree in FakeOs::files where every
// drive ("C:") exists.
#include "platform/fake/fake_os.h"
#include "platform/os.h"

// Codes left in FakeOs::last_error for the failures modelled here; where the call itself is made
// to fail, fake_failure_error may swap the access-denied or disk-full code for one a test chose.
static const uint32_t error_path_not_found = 3;
static const uint32_t error_access_denied = 5;
static const uint32_t error_disk_full = 112;
static const uint32_t error_file_exists = 80;

// Counts one more file or directory made; false, with the full disk's error, beyond the limit.
static bool accept_creation(void) {
    // Count and limit both live in FakeOs, so files and directories share one limit until
    // fake_os_reset: with a limit of 2, the first two creations pass and the third fails, leaving
    // creations at 2.
    if (fake_os().creations >= fake_os().creation_limit) {
        fake_os().last_error = error_disk_full;
        return false;
    }
    ++fake_os().creations;
    return true;
}

// The directory containing `path`, or "" for a drive.
static std::wstring parent_of(const std::wstring& path) {
    // Cuts at the last backslash: "C:\a\b" gives "C:\a", "C:\a" gives "C:", and "C:" gives the
    // empty string, which is_directory rejects.
    size_t cut = path.rfind(L'\\');
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// A two-unit path with a colon second is a drive's root and needs no entry; any other path needs
// an entry in FakeOs::files marked as a directory, so a file entry there does not count.
static bool is_directory(const std::wstring& path) {
    if (path.size() == 2 && path[1] == L':') return true;
    auto found = fake_os().files.find(path);
    return found != fake_os().files.end() && found->second.is_directory;
}

// Makes or truncates the file `path` as the call `kind`; with `only_new`, fails when anything is
// there already.
static os_handle create_file(const char* kind, const wchar_t* path, bool only_new) {
    // The hook is cleared before it runs, so it fires once per setting, before the call is logged,
    // and a creation the hook makes itself does not run it again.
    if (fake_os().during_file_creation) {
        std::function<void()> hook = fake_os().during_file_creation;
        fake_os().during_file_creation = nullptr;
        hook();
    }
    // fake_os_call logs the call and reports whether a test chose this numbered call of `kind` to
    // fail; that failure comes before any look at the tree.
    if (fake_os_call(kind, narrow(path))) {
        fake_os().last_error = fake_failure_error(kind, error_access_denied);
        return OS_INVALID_HANDLE;
    }
    std::wstring name = path;
    auto existing = fake_os().files.find(name);
    // Only the in-directory form refuses an existing name; os_create_file_for_writing truncates
    // what is there.
    if (only_new && existing != fake_os().files.end()) {
        fake_os().last_error = error_file_exists;
        return OS_INVALID_HANDLE;
    }
    // A parent that is no directory gives path not found; a directory at the name itself gives
    // access denied. The error is picked by asking about the parent a second time.
    if (!is_directory(parent_of(name)) ||
        (existing != fake_os().files.end() && existing->second.is_directory)) {
        fake_os().last_error = is_directory(parent_of(name)) ? error_access_denied
                                                             : error_path_not_found;
        return OS_INVALID_HANDLE;
    }
    // Counted only after every other check has passed, so a refused call leaves the count alone;
    // truncating an existing file counts as a creation too.
    if (!accept_creation()) return OS_INVALID_HANDLE;
    // A fresh FakeFile empties any earlier content, and the write time is taken from the fake
    // clock.
    fake_os().files[name] = FakeFile{};
    fake_os().files[name].write_time = fake_os().system_time;
    // The handle is the 1-based position in open_files: the first file opened gets 1, the third
    // gets 3, and os_write_file subtracts one to find the name. Opening one name twice gives two
    // handles.
    fake_os().open_files.push_back(name);
    return (os_handle)(intptr_t)fake_os().open_files.size();
}

os_handle os_create_file_for_writing(const wchar_t* path) { return create_file("CreateFileW", path, false); }

os_handle os_create_file_in_directory(os_handle directory, const wchar_t* name) {
    // A handle fake_path_of_handle does not know gives an empty prefix, so the path is "\name",
    // whose parent "" is no directory: the creation fails with path not found.
    std::wstring path = fake_path_of_handle(directory) + L"\\" + name;
    return create_file("NtCreateFile(in directory)", path.c_str(), true);
}

bool os_write_file(os_handle file, const void* bytes, uint32_t size) {
    // at() throws for a number create_file never returned; OS_INVALID_HANDLE, being -1, turns into
    // a huge index.
    const std::wstring& name = fake_os().open_files.at((size_t)(intptr_t)file - 1);
    if (fake_os_call("WriteFile", std::to_string(size))) {
        fake_os().last_error = fake_failure_error("WriteFile", error_disk_full);
        return false;
    }
    // A subtraction instead of a sum, so nothing wraps: with a limit of 100 and 90 written, a
    // write of 11 fails and one of 10 passes. A refused write adds nothing.
    if (size > fake_os().write_limit - fake_os().bytes_written) {
        fake_os().last_error = error_disk_full;
        return false;
    }
    fake_os().bytes_written += size;
    std::string& content = fake_os().files[name].content;
    // update_positions is keyed by the handle's number; only handles found there write in place,
    // every other one appends.
    auto update = fake_os().update_positions.find((size_t)(intptr_t)file);
    if (update == fake_os().update_positions.end()) {
        content.append((const char*)bytes, size);
        return true;
    }
    // Opened for update: over what is there, from the handle's position on.
    if (content.size() < update->second + size) content.resize(update->second + size);
    content.replace(update->second, size, (const char*)bytes, size);
    update->second += size;
    return true;
}

void fake_close_held(os_handle handle);

void os_close_handle(os_handle handle) {
    // Logged though nothing is returned; every handle, of whatever kind, then goes to
    // fake_close_held.
    fake_os_call("CloseHandle", handle_text(handle));
    fake_close_held(handle);
}

// The creation of one directory, logged and failed as `kind`.
bool fake_create_directory(const char* kind, const wchar_t* path) {
    // Shared by os_create_directory, os_create_directory_held and
    // os_create_administrators_directory_held; `kind` tells them apart in the log and in a test's
    // choice of failing calls.
    std::wstring name = path;
    if (fake_os().before_directory_creation) {
        // A copy: the hook may take itself away.
        std::function<void(const std::wstring&)> hook = fake_os().before_directory_creation;
        hook(name);
    }
    if (fake_os_call(kind, narrow(name))) {
        fake_os().last_error = fake_failure_error(kind, error_access_denied);
        return false;
    }
    // Checked before the parent, so an existing entry of any kind, or a drive such as "C:", fails
    // with 183 rather than with path not found.
    if (fake_os().files.count(name) != 0 || (name.size() == 2 && name[1] == L':')) {
        fake_os().last_error = OS_ERROR_ALREADY_EXISTS;
        return false;
    }
    if (!is_directory(parent_of(name))) {
        fake_os().last_error = error_path_not_found;
        return false;
    }
    // A name in unwritable_directories is refused with access denied only once the name is free
    // and its parent exists.
    if (fake_os().unwritable_directories.count(name) != 0) {
        fake_os().last_error = error_access_denied;
        return false;
    }
    // Directories count against the same creation limit as files.
    if (!accept_creation()) return false;
    FakeFile directory;
    directory.is_directory = true;
    fake_os().files[name] = directory;
    return true;
}

bool os_create_directory(const wchar_t* path) { return fake_create_directory("CreateDirectoryW", path); }

os_handle os_create_directory_held(const wchar_t* path) {
    // A failed creation returns before fake_hold_directory, so nothing is held.
    if (!fake_create_directory("NtCreateFile(held)", path)) return OS_INVALID_HANDLE;
    return fake_hold_directory(path, false);
}

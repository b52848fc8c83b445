// A directory private to the current user or to administrators, who owns a directory, and
// whether the process runs as administrator, fake side of the seam: FakeOs::private_directories
// and FakeOs::administrators_directories record what was made so, FakeOs::foreign_owned what
// another account owns.
#include "platform/fake/fake_os.h"
#include "platform/os.h"

bool os_create_private_directory(const wchar_t* path) {
    std::wstring name = path;
    if (fake_os_call("CreateDirectoryW(private)", narrow(name))) {
        fake_os().last_error = fake_failure_error("CreateDirectoryW(private)", 5);
        return false;
    }
    if (fake_os().files.count(name) != 0) {
        fake_os().last_error = OS_ERROR_ALREADY_EXISTS;
        return false;
    }
    size_t cut = name.rfind(L'\\');
    std::wstring parent = cut == std::wstring::npos ? std::wstring() : name.substr(0, cut);
    auto found = fake_os().files.find(parent);
    if (found == fake_os().files.end() || !found->second.is_directory) {
        fake_os().last_error = 3;  // ERROR_PATH_NOT_FOUND
        return false;
    }
    fake_os().files[name].is_directory = true;
    fake_os().private_directories.insert(name);
    return true;
}

int os_directory_privacy(os_handle directory) {
    if (fake_os_call("GetSecurityInfo", handle_text(directory))) return OS_NOT_OURS;
    std::wstring path = fake_path_of_handle(directory);
    if (fake_os().foreign_owned.count(path) != 0) return OS_NOT_OURS;
    auto found = fake_os().directory_privacy.find(path);
    return found == fake_os().directory_privacy.end() ? OS_PRIVATE : found->second;
}

bool os_runs_elevated_beside_limited_token(void) {
    if (fake_os_call("NtQueryInformationToken", "TokenElevationType")) return false;
    return fake_os().elevated_beside_limited_token;
}

os_handle os_create_administrators_directory_held(const wchar_t* path) {
    if (!fake_create_directory("NtCreateFile(administrators)", path)) return OS_INVALID_HANDLE;
    fake_os().administrators_directories.insert(path);
    return fake_hold_directory(path, false);
}

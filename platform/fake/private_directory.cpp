// A directory private to the current user, and who owns a directory, fake side of the seam:
// FakeOs::private_directories records what was made private, FakeOs::foreign_owned what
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

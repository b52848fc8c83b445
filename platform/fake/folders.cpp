// Temporary directory and known folders, fake side of the seam.
#include <wchar.h>

#include "platform/fake/fake_os.h"
#include "platform/os.h"

uint32_t os_get_temp_path(uint32_t size, wchar_t* buffer) {
    if (fake_os_call("GetTempPathW", std::to_string(size))) return 0;
    const std::wstring& path = fake_os().temp_path;
    // With "C:\T\" (5 units), a size of 6 copies it and returns 5; a size of 5 returns 6 and
    // leaves the buffer untouched.
    if (path.size() + 1 > size) return (uint32_t)path.size() + 1;
    wmemcpy(buffer, path.c_str(), path.size() + 1);
    return (uint32_t)path.size();
}

int32_t os_get_folder_path(int csidl, wchar_t* buffer) {
    const int32_t e_fail = (int32_t)0x80004005;
    if (fake_os_call("SHGetFolderPathW", std::to_string(csidl))) return e_fail;
    auto result = fake_os().folder_results.find(csidl);
    // A nonzero result a test stored for this folder is returned before any path is looked at; a
    // stored 0 falls through to the path itself.
    if (result != fake_os().folder_results.end() && result->second != 0) return result->second;
    auto folder = fake_os().folders.find(csidl);
    if (folder == fake_os().folders.end()) return e_fail;
    if (folder->second.size() + 1 > OS_FOLDER_PATH_CAPACITY) return e_fail;
    wmemcpy(buffer, folder->second.c_str(), folder->second.size() + 1);
    return 0;
}

// Temporary directory and known folders, win32 side of the seam.
#include <windows.h>
#include <shlobj.h>

#include "platform/os.h"

uint32_t os_get_temp_path(uint32_t size, wchar_t* buffer) { return GetTempPathW(size, buffer); }

int32_t os_get_folder_path(int csidl, wchar_t* buffer) {
    // SHGFP_TYPE_CURRENT (0): the folder's current path, not its default.
    return SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
}

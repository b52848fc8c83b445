// Temporary directory and known folders, win32 side of the seam.
#include <windows.h>
#include <shlobj.h>

#include "platform/os.h"
#include "platform/win32/shell32.h"

uint32_t os_get_temp_path(uint32_t size, wchar_t* buffer) { return GetTempPathW(size, buffer); }

typedef HRESULT(WINAPI* folder_path_function)(HWND, int, HANDLE, DWORD, LPWSTR);

int32_t os_get_folder_path(int csidl, wchar_t* buffer) {
    folder_path_function get_folder_path =
        (folder_path_function)shell32_function("SHGetFolderPathW");
    if (get_folder_path == nullptr) return E_FAIL;
    // SHGFP_TYPE_CURRENT (0): the folder's current path, not its default.
    return get_folder_path(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
}

// Program path, final paths, short and full paths, win32 side of the seam.
#include <wchar.h>
#include <windows.h>

#include "platform/os.h"

uint32_t os_get_module_file_name(wchar_t* buffer, uint32_t size) {
    return GetModuleFileNameW(nullptr, buffer, size);
}

os_handle os_open_for_final_path(const wchar_t* path) {
    // No access rights: the handle only names the file. Sharing everything, so that a file in
    // use by someone else can still be asked about.
    return CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

typedef DWORD(WINAPI* final_path_function)(HANDLE, LPWSTR, DWORD, DWORD);

uint32_t os_get_final_path_name(os_handle file, wchar_t* buffer, uint32_t size) {
    // Looked up at run time: systems before Vista lack it, and the launcher goes on without.
    final_path_function get_final_path = (final_path_function)(void*)GetProcAddress(
        GetModuleHandleA("Kernel32.dll"), "GetFinalPathNameByHandleW");
    if (get_final_path == nullptr) return 0;
    // Flags 0: the normalised name with a DOS volume name.
    return get_final_path(file, buffer, size, 0);
}

uint32_t os_get_short_path_name(const wchar_t* path, wchar_t* buffer, uint32_t size) {
    return GetShortPathNameW(path, buffer, size);
}

uint32_t os_get_full_path_name(const wchar_t* path, uint32_t size, wchar_t* buffer) {
    return GetFullPathNameW(path, size, buffer, nullptr);
}

uint32_t os_get_file_attributes(const wchar_t* path) { return GetFileAttributesW(path); }

// Reading a cached directory's stamp, asking for file sizes and moving a directory into place,
// win32 side of the seam.
#include <windows.h>

#include "platform/os.h"

os_handle os_open_file_for_reading(const wchar_t* path) {
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool os_get_open_file_size(os_handle file, uint64_t* size) {
    LARGE_INTEGER value;
    if (!GetFileSizeEx(file, &value)) return false;
    *size = (uint64_t)value.QuadPart;
    return true;
}

bool os_read_file(os_handle file, void* bytes, uint32_t size, uint32_t* read) {
    DWORD count = 0;
    bool ok = ReadFile(file, bytes, size, &count, nullptr) != 0;
    *read = count;
    return ok;
}

bool os_get_file_size_and_attributes(const wchar_t* path, uint64_t* size, uint32_t* attributes) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
    *size = ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
    *attributes = data.dwFileAttributes;
    return true;
}

bool os_move_directory(const wchar_t* from, const wchar_t* to) { return MoveFileExW(from, to, 0) != 0; }

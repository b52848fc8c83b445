// Reading a cached directory's stamp, asking for file sizes and moving a directory into place,
// win32 side of the seam.
#include <stdlib.h>
#include <wchar.h>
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

bool os_read_file_at(os_handle file, uint64_t offset, void* bytes, uint32_t size, uint32_t* read) {
    OVERLAPPED at;
    ZeroMemory(&at, sizeof at);
    at.Offset = (DWORD)offset;
    at.OffsetHigh = (DWORD)(offset >> 32);
    DWORD count = 0;
    bool ok = ReadFile(file, bytes, size, &count, &at) != 0;
    // Reading past the end is no failure: nothing is read.
    if (!ok && GetLastError() == ERROR_HANDLE_EOF) ok = true;
    *read = count;
    return ok;
}

uint32_t os_get_system_directory(wchar_t* buffer, uint32_t size) {
    UINT length = GetSystemDirectoryW(buffer, size);
    return length < size ? length : 0;
}

bool os_get_file_size_and_attributes(const wchar_t* path, uint64_t* size, uint32_t* attributes) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
    *size = ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
    *attributes = data.dwFileAttributes;
    return true;
}


os_handle os_open_directory_held(const wchar_t* path, bool for_deletion) {
    // Reading the listing is the access that takes part in sharing: an open for attributes
    // alone neither checks other opens' sharing nor restricts theirs.
    DWORD access = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | (for_deletion ? DELETE : 0);
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

void os_let_child_processes_inherit(os_handle handle) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

bool os_get_file_identity(os_handle file, os_file_identity* identity) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) return false;
    identity->attributes = information.dwFileAttributes;
    identity->volume = information.dwVolumeSerialNumber;
    identity->index = ((uint64_t)information.nFileIndexHigh << 32) | information.nFileIndexLow;
    return true;
}

bool os_rename_held(os_handle directory, const wchar_t* to) {
    // FILE_RENAME_INFO ends in the new name; it is given as a full path, so no root directory.
    size_t length = wcslen(to);
    size_t size = sizeof(FILE_RENAME_INFO) + length * sizeof(wchar_t);
    FILE_RENAME_INFO* information = (FILE_RENAME_INFO*)calloc(1, size);
    if (information == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    information->ReplaceIfExists = FALSE;
    information->RootDirectory = nullptr;
    information->FileNameLength = (DWORD)(length * sizeof(wchar_t));
    wmemcpy(information->FileName, to, length + 1);
    BOOL ok = SetFileInformationByHandle(directory, FileRenameInfo, information, (DWORD)size);
    DWORD error = GetLastError();
    free(information);
    SetLastError(error);
    return ok != 0;
}


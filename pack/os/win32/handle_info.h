// An open handle as the seam's FileInfo; shared by the Win32 files of the seam.
#pragma once

#include <windows.h>

#include "pack/os/os.h"

namespace pack::os {

// What HANDLE is: a disk file or folder (size, volume serial number and file index), a
// character device, or a pipe. 0 or the system's error.
inline int info_from_handle(HANDLE handle, FileInfo* info) {
    *info = FileInfo{};
    SetLastError(NO_ERROR);
    DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return static_cast<int>(GetLastError());
    if (type == FILE_TYPE_CHAR) {
        info->kind = Kind::kCharacterDevice;
        return 0;
    }
    if (type == FILE_TYPE_PIPE) {
        info->kind = Kind::kFifo;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(handle, &data)) return static_cast<int>(GetLastError());
    info->kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::kFolder : Kind::kRegular;
    if (info->kind == Kind::kRegular) info->size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    info->id.volume = data.dwVolumeSerialNumber;
    info->id.index = (uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow;
    return 0;
}

}  // namespace pack::os

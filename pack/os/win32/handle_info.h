// An open handle as the seam's FileInfo; shared by the Win32 files of the seam.
#pragma once

#include <windows.h>

#include "pack/os/os.h"

namespace pack::os {

// What HANDLE is: a file or folder of a file system (size, volume serial number and file
// index, and its attributes in *ATTRIBUTES if given), a character device, or a pipe. 0 or the
// system's error.
inline int info_from_handle(HANDLE handle, FileInfo* info, DWORD* attributes = nullptr) {
    *info = FileInfo{};
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(handle, &data)) {
        DWORD e = GetLastError();
        // Only what a file system holds has this information: a console, NUL or a pipe is told
        // by its type. Asked only now, since the question costs a call of its own.
        switch (GetFileType(handle)) {
            case FILE_TYPE_CHAR: info->kind = Kind::kCharacterDevice; return 0;
            case FILE_TYPE_PIPE: info->kind = Kind::kFifo; return 0;
            default: return static_cast<int>(e);
        }
    }
    info->kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::kFolder : Kind::kRegular;
    if (info->kind == Kind::kRegular) info->size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    info->id.volume = data.dwVolumeSerialNumber;
    info->id.index = (uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow;
    if (attributes) *attributes = data.dwFileAttributes;
    return 0;
}

}  // namespace pack::os

// Files and directories, win32 side of the seam.
#include <windows.h>

#include "platform/os.h"

os_handle os_create_file_for_writing(const wchar_t* path) {
    // CREATE_ALWAYS empties an existing file or makes a new one; while it is open, others may open
    // it only for writing.
    return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
}

bool os_write_file(os_handle file, const void* bytes, uint32_t size) {
    DWORD written = 0;
    return WriteFile(file, bytes, size, &written, nullptr) != 0;
}

void os_close_handle(os_handle handle) { CloseHandle(handle); }

// Fails when the name already exists.
bool os_create_directory(const wchar_t* path) { return CreateDirectoryW(path, nullptr) != 0; }

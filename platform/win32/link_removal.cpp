// Removing a link as a link, win32 side.
#include "platform/win32/link_removal.h"

#include <windows.h>

bool remove_link_itself(const wchar_t* path) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link rather than its target, and
    // FILE_FLAG_BACKUP_SEMANTICS lets a directory link be opened too.
    HANDLE link = CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
    if (link == INVALID_HANDLE_VALUE) return false;
    bool removed = false;
    BY_HANDLE_FILE_INFORMATION information;
    // Deletion is marked only when the handle itself shows a reparse point; otherwise the opened
    // object is the target, as under Wine, and it is left alone.
    if (GetFileInformationByHandle(link, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_DISPOSITION_INFO disposition;
        disposition.DeleteFile = TRUE;
        removed = SetFileInformationByHandle(link, FileDispositionInfo, &disposition, sizeof disposition) != 0;
    }
    // The link goes when this last handle closes.
    CloseHandle(link);
    return removed;
}

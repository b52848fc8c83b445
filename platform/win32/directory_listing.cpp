// Listing a directory, win32 side of the seam.
#include <string.h>
#include <windows.h>

#include "platform/os.h"

static void take(const WIN32_FIND_DATAW& data, os_found_file* found) {
    // cFileName and the seam's name have the same capacity, MAX_PATH.
    memcpy(found->name, data.cFileName, sizeof found->name);
    // The last slot is zeroed so the name always ends, even if the copied bytes did not.
    found->name[OS_FOUND_NAME_CAPACITY - 1] = 0;
    found->attributes = data.dwFileAttributes;
    found->size = ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
    // The two halves join into the raw FILETIME count of 100-nanosecond intervals since 1601.
    found->write_time = (int64_t)(((uint64_t)data.ftLastWriteTime.dwHighDateTime << 32) |
                                  data.ftLastWriteTime.dwLowDateTime);
}

os_handle os_find_first_file(const wchar_t* pattern, os_found_file* found) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileExW(pattern, FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, 0);
    // On failure `found` is left untouched and the invalid handle is returned, which must not be
    // passed to os_find_close.
    if (search != INVALID_HANDLE_VALUE) take(data, found);
    return search;
}

bool os_find_next_file(os_handle search, os_found_file* found) {
    WIN32_FIND_DATAW data;
    // False covers both running out of matches and a real error.
    if (!FindNextFileW(search, &data)) return false;
    take(data, found);
    return true;
}

void os_find_close(os_handle search) { FindClose(search); }

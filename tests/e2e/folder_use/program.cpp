// The same as a program packed as it is: its folder is the folder of its own path.
#include <windows.h>

#include <wchar.h>

#include "folder_use.h"

int wmain(void) {
    static wchar_t folder[32768];
    GetModuleFileNameW(nullptr, folder, 32768);
    wchar_t* last = wcsrchr(folder, L'\\');
    if (last != nullptr) *last = 0;
    report_folder_use(folder);
    report_library_search();
    return 0;
}

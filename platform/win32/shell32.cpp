// shell32.dll loaded on demand, win32 side of the seam.
#include <windows.h>

#include "platform/win32/shell32.h"

void* shell32_function(const char* name) {
    static HMODULE shell32;
    // From the system directory only: never a shell32.dll beside the launcher or in the
    // current directory.
    if (shell32 == nullptr) {
        shell32 = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    return shell32 != nullptr ? (void*)GetProcAddress(shell32, name) : nullptr;
}

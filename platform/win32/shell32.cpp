// shell32.dll loaded on demand, win32 side of the seam.
#include <windows.h>

#include "platform/win32/shell32.h"

static INIT_ONCE shell32_once = INIT_ONCE_STATIC_INIT;
static HMODULE shell32;

// From the system directory only: never a shell32.dll beside the launcher or in the current
// directory. A load that fails leaves the initialisation undone, so the next use tries again.
static BOOL CALLBACK load_shell32(PINIT_ONCE, PVOID, PVOID*) {
    shell32 = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return shell32 != nullptr;
}

void* shell32_function(const char* name) {
    // The main thread and the console event thread may both be first: the system's one-time
    // initialisation lets exactly one of them load, and the other waits and sees the handle.
    if (!InitOnceExecuteOnce(&shell32_once, load_shell32, nullptr, nullptr)) return nullptr;
    return (void*)GetProcAddress(shell32, name);
}

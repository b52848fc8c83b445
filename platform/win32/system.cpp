// Process id, time, counter and the runtime's argument vector, win32 side of the seam.
#include <windows.h>
#include <stdlib.h>

#include "platform/os.h"

uint32_t os_get_current_process_id(void) { return GetCurrentProcessId(); }

int64_t os_get_system_time(void) {
    FILETIME time;
    GetSystemTimeAsFileTime(&time);
    return (int64_t)(((uint64_t)time.dwHighDateTime << 32) | time.dwLowDateTime);
}

uint64_t os_get_tick_count(void) { return GetTickCount64(); }

typedef LONG(WINAPI* registry_value_function)(HKEY, LPCWSTR, LPCWSTR, DWORD, LPDWORD, PVOID, LPDWORD);

bool os_get_boot_id(uint64_t* id) {
    // Only cached starts ask, and they load advapi32 for the directory's owner anyway; from the
    // system directory, and an executable that never asks neither imports nor loads it.
    HMODULE advapi32 = LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    registry_value_function get_value =
        advapi32 != nullptr ? (registry_value_function)(void*)GetProcAddress(advapi32, "RegGetValueW") : nullptr;
    DWORD value = 0, size = sizeof value;
    if (get_value == nullptr ||
        get_value(HKEY_LOCAL_MACHINE,
                  L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management\\PrefetchParameters",
                  L"BootId", RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
        return false;
    }
    *id = value;
    return true;
}

int64_t os_query_performance_counter(void) {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

// The runtime fills these for a program with a wide entry point.
int os_argument_count(void) { return __argc; }
wchar_t** os_argument_vector(void) { return __wargv; }

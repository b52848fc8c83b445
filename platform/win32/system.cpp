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

int64_t os_query_performance_counter(void) {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

// The runtime fills these for a program with a wide entry point.
int os_argument_count(void) { return __argc; }
wchar_t** os_argument_vector(void) { return __wargv; }

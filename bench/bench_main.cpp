// A main module for benchmark applications. run_code notes when its process was created, when
// run_code was entered and left (system time, so that it lines up with the runner's own
// timestamps), and the peak memory of its process and of its parent (measured while the parent
// waits, after everything the parent did before starting it). It appends one line to the file
// named by BENCH_MAIN_REPORT, or prints it when that is unset:
//   main pid=P parent=Q created_ft=T enter_ft=T leave_ft=T peak_ws=B peak_pf=B ws=B pf=B
//        parent_created_ft=T parent_peak_ws=B parent_peak_pf=B library=OK|MISSING
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <string.h>

#include "greeting.h"

static unsigned long long filetime_value(FILETIME time) {
    return ((unsigned long long)time.dwHighDateTime << 32) | time.dwLowDateTime;
}

static unsigned long long filetime_now(void) {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return filetime_value(now);
}

static unsigned long long creation_time(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return filetime_value(created);
}

static PROCESS_MEMORY_COUNTERS memory_of(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters;
    ZeroMemory(&counters, sizeof counters);
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(process, &counters, sizeof counters);
    return counters;
}

static DWORD parent_process_id(void) {
    DWORD self = GetCurrentProcessId(), parent = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return parent;
}

extern "C" __declspec(dllexport) int run_code(int argc, wchar_t** argv,
                                              const wchar_t* main_module_path) {
    unsigned long long enter_ft = filetime_now();
    unsigned long long created_ft = creation_time(GetCurrentProcess());
    bool library_found = greeting_text() != nullptr && greeting_text()[0] != 0;

    DWORD parent = parent_process_id();
    unsigned long long parent_created_ft = 0;
    PROCESS_MEMORY_COUNTERS parent_memory;
    ZeroMemory(&parent_memory, sizeof parent_memory);
    HANDLE parent_handle =
        parent != 0 ? OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, parent)
                    : nullptr;
    if (parent_handle != nullptr) {
        parent_created_ft = creation_time(parent_handle);
        parent_memory = memory_of(parent_handle);
        CloseHandle(parent_handle);
    }
    PROCESS_MEMORY_COUNTERS own = memory_of(GetCurrentProcess());
    unsigned long long leave_ft = filetime_now();

    char line[1024];
    int length = snprintf(
        line, sizeof line,
        "main pid=%lu parent=%lu created_ft=%llu enter_ft=%llu leave_ft=%llu peak_ws=%llu "
        "peak_pf=%llu ws=%llu pf=%llu parent_created_ft=%llu parent_peak_ws=%llu "
        "parent_peak_pf=%llu library=%s\n",
        GetCurrentProcessId(), parent, created_ft, enter_ft, leave_ft,
        (unsigned long long)own.PeakWorkingSetSize, (unsigned long long)own.PeakPagefileUsage,
        (unsigned long long)own.WorkingSetSize, (unsigned long long)own.PagefileUsage,
        parent_created_ft, (unsigned long long)parent_memory.PeakWorkingSetSize,
        (unsigned long long)parent_memory.PeakPagefileUsage, library_found ? "OK" : "MISSING");

    wchar_t report[32768];
    DWORD n = GetEnvironmentVariableW(L"BENCH_MAIN_REPORT", report, 32768);
    if (n > 0 && n < 32768) {
        HANDLE file = CreateFileW(report, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 90;
        DWORD written = 0;
        WriteFile(file, line, (DWORD)length, &written, nullptr);
        CloseHandle(file);
    } else {
        fputs(line, stdout);
        fflush(stdout);
    }
    return 0;
}

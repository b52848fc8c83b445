// Recording and writing the spans of bench/trace_record.h.
#include "bench/trace_record.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

namespace {

// One ended span: the name pointer as the span held it, with its start and end in FILETIME ticks.
struct trace_record {
    const char* name;
    unsigned long long start, end;
};

// Enough for a 30,000-file payload: a few calls per file, one zstd call per 128 KiB.
constexpr size_t TRACE_CAPACITY = 1 << 20;
// Filled in the order spans end, and never cleared. As statics, the count and trace_state start at
// zero, which is how state 0 means undecided.
trace_record records[TRACE_CAPACITY];
size_t record_count;
// 0: not decided yet; 1: tracing; 2: off.
int trace_state;
wchar_t trace_path[MAX_PATH];

// Joins the two 32-bit halves into one count: high 1 and low 5 give 4,294,967,301.
unsigned long long now_ft(void) {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return ((unsigned long long)now.dwHighDateTime << 32) | now.dwLowDateTime;
}

// Runs at normal exit through atexit. If the file cannot be created, the spans are lost without a
// message. exit_ft is the time of this write, not a time the system reports.
void write_trace(void) {
    HANDLE file = CreateFileW(trace_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    static char line[512];
    DWORD written = 0;
    int length = snprintf(line, sizeof line, "process pid=%lu created_ft=%llu exit_ft=%llu\n",
                          GetCurrentProcessId(),
                          ((unsigned long long)created.dwHighDateTime << 32) |
                              created.dwLowDateTime,
                          now_ft());
    WriteFile(file, line, (DWORD)length, &written, nullptr);
    for (size_t i = 0; i < record_count; ++i) {
        length = snprintf(line, sizeof line, "call %s %llu %llu\n", records[i].name,
                          records[i].start, records[i].end);
        WriteFile(file, line, (DWORD)length, &written, nullptr);
    }
    CloseHandle(file);
}

bool tracing(void) {
    if (trace_state == 0) {
        DWORD error = GetLastError();
        // 32 characters are kept back for the file name: a backslash, trace_, up to ten digits of
        // process id, .txt and the terminator take 22.
        wchar_t directory[MAX_PATH - 32];
        DWORD n = GetEnvironmentVariableW(L"BENCH_TRACE_DIR", directory, MAX_PATH - 32);
        // Off is set before the check, so a missing value, or one too long (which makes n the size
        // needed, at least 228), leaves tracing off.
        trace_state = 2;
        if (n > 0 && n < MAX_PATH - 32) {
            _snwprintf(trace_path, MAX_PATH, L"%ls\\trace_%lu.txt", directory,
                       GetCurrentProcessId());
            // _snwprintf writes no terminator when it truncates.
            trace_path[MAX_PATH - 1] = 0;
            trace_state = 1;
            atexit(write_trace);
        }
        SetLastError(error);
    }
    return trace_state == 1;
}

}  // namespace

// tracing() runs before now_ft, so the first span's start comes after the one environment lookup.
trace_span::trace_span(const char* name) : name_(name), start_(tracing() ? now_ft() : 0) {}

trace_span::~trace_span() {
    if (trace_state != 1) return;
    DWORD error = GetLastError();
    unsigned long long end = now_ft();
    // Once TRACE_CAPACITY spans are kept, later ones are dropped.
    if (record_count < TRACE_CAPACITY) records[record_count++] = {name_, start_, end};
    SetLastError(error);
}

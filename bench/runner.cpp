// Starts programs, waits for each and times it with the performance counter. The benchmarks
// run this once under wine and let it start everything else, so that wine's own start from
// Linux (hundreds of milliseconds) is not in any number.
//
//   bench_runner [--rounds N] [--warmup W] [--output FILE] [--watch PATTERN] [--together]
//                [--all-orders] CMD [CMD ...]
//   bench_runner --print-temp
//
// Each round runs every CMD (a whole command line) once, in order; the first W rounds are
// warm-up and are marked so. With --all-orders round R runs the CMDs in the R-th of all their
// orders (lexicographic, over again after the last), so that every program runs right after
// every other one equally often: what one leaves behind (a removal's write-back, say) weighs
// on whatever comes next, and a fixed or merely rotated order would always put the same
// program there. With --together a round starts all CMDs at once instead and then
// waits for each; s is then each program's time from the round's start to its end, and one
// more line per round gives the round's wall time:
//   round round=R warmup=0|1 wall_s=SECONDS The programs get the NUL device as standard input and FILE (or
// NUL) as standard output and error. --watch polls every millisecond, while a program runs, for
// the first file matching PATTERN (e.g. C:\...\Temp\onefile_*) and reports when it appeared.
// One line per run:
//   run round=R warmup=0|1 cmd=I s=SECONDS exit=CODE start_ft=FILETIME end_ft=FILETIME
//       watch_s=SECONDS|-1
// Programs start as the user's own programs do (tests/windows/user_start.h): with the limited
// token where the runner runs as administrator beside one, as wine runs every program.
// --print-temp prints the temporary directory the programs would get (where the launcher
// unpacks) and nothing else.
#include <windows.h>
#include <psapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <algorithm>
#include <vector>

#include "tests/windows/user_start.h"

static unsigned long long filetime_now(void) {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return ((unsigned long long)now.dwHighDateTime << 32) | now.dwLowDateTime;
}

static double seconds_between(LARGE_INTEGER start, LARGE_INTEGER end) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
}

static bool pattern_exists(const wchar_t* pattern) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

static HANDLE open_inheritable(const wchar_t* path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       0, nullptr);
}

// The R-th of all orders of `count` commands, lexicographic, over again after the last
// (benchlib.order_of_round gives the same).
static std::vector<size_t> order_of_round(size_t count, int round) {
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    size_t orders = 1;
    for (size_t i = 2; i <= count; ++i) orders *= i;
    for (size_t step = 0; step < (size_t)round % orders; ++step) {
        std::next_permutation(order.begin(), order.end());
    }
    return order;
}

static bool start_program(const wchar_t* command, HANDLE input, HANDLE sink,
                          PROCESS_INFORMATION* process) {
    std::vector<wchar_t> command_line(command, command + wcslen(command) + 1);
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = sink;
    startup.hStdError = sink;
    ZeroMemory(process, sizeof *process);
    if (!create_process_as_user_starts(nullptr, command_line.data(), TRUE, 0, nullptr, nullptr, &startup,
                                       process)) {
        fprintf(stderr, "bench_runner: cannot start %ls (error %lu)\n", command, GetLastError());
        return false;
    }
    CloseHandle(process->hThread);
    return true;
}

// One round of --together: every command started at once, then each waited for in turn.
static void run_together(const std::vector<const wchar_t*>& commands, HANDLE input, HANDLE sink,
                         int round, bool warmup) {
    std::vector<PROCESS_INFORMATION> processes(commands.size());
    unsigned long long start_ft = filetime_now();
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    for (size_t index = 0; index < commands.size(); ++index) {
        if (!start_program(commands[index], input, sink, &processes[index])) exit(2);
    }
    for (size_t index = 0; index < commands.size(); ++index) {
        WaitForSingleObject(processes[index].hProcess, INFINITE);
        FILETIME created, exited, kernel, user;
        GetProcessTimes(processes[index].hProcess, &created, &exited, &kernel, &user);
        unsigned long long end_ft =
            ((unsigned long long)exited.dwHighDateTime << 32) | exited.dwLowDateTime;
        DWORD exit_code = 0;
        GetExitCodeProcess(processes[index].hProcess, &exit_code);
        CloseHandle(processes[index].hProcess);
        printf("run round=%d warmup=%d cmd=%u s=%.6f exit=%lu start_ft=%llu end_ft=%llu "
               "watch_s=-1\n",
               round, warmup ? 1 : 0, (unsigned)index, (double)(end_ft - start_ft) / 1e7,
               exit_code, start_ft, end_ft);
    }
    QueryPerformanceCounter(&end);
    printf("round round=%d warmup=%d wall_s=%.6f\n", round, warmup ? 1 : 0,
           seconds_between(start, end));
    fflush(stdout);
}

int wmain(int argc, wchar_t** argv) {
    int rounds = 1, warmup = 0;
    const wchar_t* output = L"NUL";
    const wchar_t* watch = nullptr;
    bool together = false, all_orders = false;
    std::vector<const wchar_t*> commands;
    for (int i = 1; i < argc; ++i) {
        if (wcscmp(argv[i], L"--rounds") == 0 && i + 1 < argc) {
            rounds = _wtoi(argv[++i]);
        } else if (wcscmp(argv[i], L"--warmup") == 0 && i + 1 < argc) {
            warmup = _wtoi(argv[++i]);
        } else if (wcscmp(argv[i], L"--output") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else if (wcscmp(argv[i], L"--print-temp") == 0) {
            wchar_t temp[MAX_PATH + 1];
            if (GetTempPathW(MAX_PATH + 1, temp) == 0) return 1;
            printf("%ls\n", temp);
            return 0;
        } else if (wcscmp(argv[i], L"--watch") == 0 && i + 1 < argc) {
            watch = argv[++i];
        } else if (wcscmp(argv[i], L"--together") == 0) {
            together = true;
        } else if (wcscmp(argv[i], L"--all-orders") == 0) {
            all_orders = true;
        } else {
            commands.push_back(argv[i]);
        }
    }
    if (commands.empty()) {
        fprintf(stderr, "usage: bench_runner [--rounds N] [--warmup W] [--output FILE] "
                        "[--watch PATTERN] [--together] [--all-orders] CMD [CMD ...]\n");
        return 2;
    }
    HANDLE input = open_inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE sink = open_inheritable(output, FILE_APPEND_DATA, OPEN_ALWAYS);
    if (sink == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "bench_runner: cannot open %ls\n", output);
        return 2;
    }

    for (int round = 0; round < warmup + rounds; ++round) {
        if (together) {
            run_together(commands, input, sink, round, round < warmup);
            continue;
        }
        std::vector<size_t> order = all_orders ? order_of_round(commands.size(), round)
                                               : order_of_round(commands.size(), 0);
        for (size_t position = 0; position < commands.size(); ++position) {
            size_t index = order[position];
            std::vector<wchar_t> command_line(commands[index],
                                              commands[index] + wcslen(commands[index]) + 1);
            STARTUPINFOW startup;
            ZeroMemory(&startup, sizeof startup);
            startup.cb = sizeof startup;
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = input;
            startup.hStdOutput = sink;
            startup.hStdError = sink;
            PROCESS_INFORMATION process;
            ZeroMemory(&process, sizeof process);

            unsigned long long start_ft = filetime_now();
            LARGE_INTEGER start, end, seen;
            QueryPerformanceCounter(&start);
            if (!create_process_as_user_starts(nullptr, command_line.data(), TRUE, 0, nullptr, nullptr,
                                               &startup, &process)) {
                fprintf(stderr, "bench_runner: cannot start %ls (error %lu)\n", commands[index],
                        GetLastError());
                return 2;
            }
            bool watched = false;
            if (watch != nullptr) {
                while (WaitForSingleObject(process.hProcess, watched ? INFINITE : 1) ==
                       WAIT_TIMEOUT) {
                    if (pattern_exists(watch)) {
                        QueryPerformanceCounter(&seen);
                        watched = true;
                    }
                }
            } else {
                WaitForSingleObject(process.hProcess, INFINITE);
            }
            QueryPerformanceCounter(&end);
            unsigned long long end_ft = filetime_now();
            DWORD exit_code = 0;
            GetExitCodeProcess(process.hProcess, &exit_code);
            // The started process's own peak working set (a launcher's, say), read after its end.
            PROCESS_MEMORY_COUNTERS memory = {};
            memory.cb = sizeof memory;
            if (!K32GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory)) memory.PeakWorkingSetSize = 0;
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            printf("run round=%d warmup=%d cmd=%u s=%.6f exit=%lu start_ft=%llu end_ft=%llu "
                   "watch_s=%.6f peak_ws=%llu\n",
                   round, round < warmup ? 1 : 0, (unsigned)index, seconds_between(start, end),
                   exit_code, start_ft, end_ft, watched ? seconds_between(start, seen) : -1.0,
                   (unsigned long long)memory.PeakWorkingSetSize);
            fflush(stdout);
        }
    }
    return 0;
}

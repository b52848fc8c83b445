// The cache stamp check's cost: stamp_says_complete over a directory of N small files in 100
// folders, as a later start of a cached run makes it. Usage: stamp_check_bench DIR N [REPS].
// Makes DIR (which must not exist) with the files and the stamp, times the check REPS times
// (default 5) with the performance counter and prints the median and the fastest in ms.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cache/cache_stamp.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: stamp_check_bench DIR N [REPS]\n");
        return 2;
    }
    std::wstring directory = argv[1];
    int count = _wtoi(argv[2]);
    int reps = argc > 3 ? _wtoi(argv[3]) : 5;
    if (!CreateDirectoryW(directory.c_str(), nullptr)) {
        fprintf(stderr, "cannot create the directory\n");
        return 2;
    }
    stamp_begin(L"0123456789abcdef", L"C:\\bench\\app.exe");
    for (int folder = 0; folder < 100; ++folder) {
        CreateDirectoryW((directory + L"\\d" + std::to_wstring(folder)).c_str(), nullptr);
    }
    for (int i = 0; i < count; ++i) {
        std::wstring name = L"d" + std::to_wstring(i % 100) + L"\\file" + std::to_wstring(i) + L".bin";
        HANDLE file = CreateFileW((directory + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                  nullptr);
        DWORD written = 0;
        WriteFile(file, "x", (DWORD)(1 + i % 2), &written, nullptr);
        CloseHandle(file);
        stamp_add_entry(name.c_str(), 1 + i % 2);
    }
    // As a start writes it: over the mark of making, through the held directory.
    os_handle held = os_open_directory_held(directory.c_str(), false);
    stamp_write_making_mark(held, directory.c_str());
    stamp_write(held, directory.c_str());
    os_close_handle(held);

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> times;
    for (int r = 0; r < reps; ++r) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        bool complete = stamp_says_complete(directory.c_str(), L"0123456789abcdef");
        QueryPerformanceCounter(&end);
        if (!complete) {
            fprintf(stderr, "the stamp check failed\n");
            return 1;
        }
        times.push_back(1000.0 * (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart);
    }
    std::sort(times.begin(), times.end());
    printf("%d files: median %.1f ms, fastest %.1f ms (%d checks)\n", count, times[times.size() / 2], times[0], reps);
    return 0;
}

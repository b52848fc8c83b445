// The parent's extraction loop, timed: maps a payload block file, points the launcher's block
// bounds and extraction directory at it and runs the same loop as launcher_main's parent
// (read_entry_name, build_entry_path, write_entry_file, close_payload_reader). Built three
// times: extract_bench with the real file calls, extract_bench_nowrite with files that do
// nothing, extract_bench_profile with the real calls timed one by one.
//
//   extract_bench BLOCK DIRECTORY [--remove launcher|plain]
//   extract_bench BLOCK --decode-only
//
// DIRECTORY must be absolute and, for the real variants, not exist yet. --remove launcher then
// times the launcher's own removal of the directory (through handles); --remove plain times a
// plain recursive delete by path instead, for comparison. --decode-only runs zstd alone
// over the frame into one window of the reader's size, the least the loop can cost. Prints one
// line of key=value pairs; times in seconds, memory in bytes. cpu_s is the thread's user and
// kernel time during the timed part: unlike loop_s it hardly moves when other processes
// compete for the processors.
#include <windows.h>
#include <psapi.h>

#include <stdio.h>
#include <wchar.h>

#include <zstd.h>

#include "launcher/failure.h"
#include "launcher/run_state.h"
#include "paths/bounded_text.h"
#include "payload/extraction.h"
#include "payload/payload_block.h"
#include "payload/payload_reader.h"
#include "platform/os.h"
#ifdef BENCH_PROFILE_FILES
#include "bench/profiled_files.h"
#endif

static double seconds_of(long long ticks) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return (double)ticks / (double)frequency.QuadPart;
}

static long long counter_now(void) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// User and kernel time of this thread so far, in seconds.
static double cpu_now(void) {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    unsigned long long ticks =
        (((unsigned long long)kernel.dwHighDateTime << 32) | kernel.dwLowDateTime) +
        (((unsigned long long)user.dwHighDateTime << 32) | user.dwLowDateTime);
    return (double)ticks / 1e7;
}

// The frame decoded into one window of the reader's size, and nothing else.
static int decode_only(void) {
    long long start = counter_now();
    double cpu_start = cpu_now();
    ZSTD_DCtx* decoder = ZSTD_createDCtx();
    static uint8_t window[PAYLOAD_WINDOW_SIZE];
    ZSTD_inBuffer input = {payload_block + PAYLOAD_MAGIC_SIZE,
                           (size_t)payload_block_size - PAYLOAD_MAGIC_SIZE, 0};
    unsigned long long total = 0;
    for (;;) {
        ZSTD_outBuffer output = {window, sizeof window, 0};
        size_t result = ZSTD_decompressStream(decoder, &output, &input);
        if (ZSTD_isError(result)) {
            fprintf(stderr, "extract_bench: %s\n", ZSTD_getErrorName(result));
            return 1;
        }
        total += output.pos;
        if (result == 0) break;  // end of the frame
    }
    ZSTD_freeDCtx(decoder);
    printf("loop_s=%.6f cpu_s=%.6f decoded_bytes=%llu\n", seconds_of(counter_now() - start),
           cpu_now() - cpu_start, total);
    return 0;
}

static PROCESS_MEMORY_COUNTERS memory_now(void) {
    PROCESS_MEMORY_COUNTERS counters;
    ZeroMemory(&counters, sizeof counters);
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

// The launcher's removal: the platform's, through handles, on the directory held for deletion.
static void remove_like_launcher(const wchar_t* directory) {
    os_handle held = os_open_directory_held(directory, true);
    if (held == OS_INVALID_HANDLE) return;
    os_remove_tree_held(held, nullptr);
    os_close_handle(held);
}

// The alternative: depth first, one DeleteFileW per file and RemoveDirectoryW per directory.
static void remove_plain(const wchar_t* directory) {
    static wchar_t pattern[PATH_CAPACITY];
    _snwprintf(pattern, PATH_CAPACITY, L"%ls\\*", directory);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) {
                continue;
            }
            wchar_t* path = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, PATH_CAPACITY * 2);
            _snwprintf(path, PATH_CAPACITY, L"%ls\\%ls", directory, found.cFileName);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_plain(path);
            } else {
                DeleteFileW(path);
            }
            HeapFree(GetProcessHeap(), 0, path);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(directory);
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: extract_bench BLOCK DIRECTORY [--remove launcher|plain]\n"
                        "       extract_bench BLOCK --decode-only\n");
        return 2;
    }
    const wchar_t* removal = argc > 4 && wcscmp(argv[3], L"--remove") == 0 ? argv[4] : nullptr;
    PROCESS_MEMORY_COUNTERS at_start = memory_now();

    // Mapped rather than read: like the launcher's image section, the block's pages come in as
    // the decoder reaches them and are not private memory.
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "extract_bench: cannot open the block (error %lu)\n", GetLastError());
        return 2;
    }
    LARGE_INTEGER size;
    GetFileSizeEx(file, &size);
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const uint8_t* view =
        mapping != nullptr ? (const uint8_t*)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)
                           : nullptr;
    if (view == nullptr) {
        fprintf(stderr, "extract_bench: cannot map the block (error %lu)\n", GetLastError());
        return 2;
    }
    payload_block = view;
    payload_block_size = (uint64_t)size.QuadPart;
    if (!payload_block_has_magic()) fail_missing_header();
    if (wcscmp(argv[2], L"--decode-only") == 0) return decode_only();
    copy_wide_bounded(extraction_directory, argv[2], PATH_CAPACITY);

    // The timed part: exactly the parent's loop. The first entry's end is noted on the way:
    // it carries the one-time costs (decoder set-up, the first directories).
    long long start = counter_now();
    double cpu_start = cpu_now();
    long long first_done = 0;
    open_payload_reader();
    unsigned entries = 0;
    while (read_entry_name()) {
        build_entry_path();
        write_entry_file();
        if (entries++ == 0) first_done = counter_now();
    }
    close_payload_reader();
    long long end = counter_now();
    double cpu_end = cpu_now();
    PROCESS_MEMORY_COUNTERS at_end = memory_now();

    double remove_seconds = -1;
    if (removal != nullptr) {
        long long removal_start = counter_now();
        if (wcscmp(removal, L"plain") == 0) {
            remove_plain(extraction_directory);
        } else {
            remove_like_launcher(extraction_directory);
        }
        remove_seconds = seconds_of(counter_now() - removal_start);
        if (GetFileAttributesW(extraction_directory) != INVALID_FILE_ATTRIBUTES) {
            fprintf(stderr, "extract_bench: the directory is still there after removal\n");
            return 1;
        }
    }

    printf("loop_s=%.6f cpu_s=%.6f first_s=%.6f entries=%u block_bytes=%llu remove_s=%.6f"
           " start_ws=%llu start_pf=%llu peak_ws=%llu peak_pf=%llu",
           seconds_of(end - start), cpu_end - cpu_start, seconds_of(first_done - start), entries,
           (unsigned long long)payload_block_size, remove_seconds,
           (unsigned long long)at_start.WorkingSetSize,
           (unsigned long long)at_start.PagefileUsage,
           (unsigned long long)at_end.PeakWorkingSetSize,
           (unsigned long long)at_end.PeakPagefileUsage);
#ifdef BENCH_PROFILE_FILES
    const struct {
        const char* name;
        const call_counter& counter;
    } kinds[] = {{"create", file_profile.create},
                 {"write", file_profile.write},
                 {"close", file_profile.close},
                 {"mkdir", file_profile.create_directory}};
    for (const auto& kind : kinds) {
        printf(" %s_calls=%lld %s_s=%.6f", kind.name, kind.counter.calls, kind.name,
               seconds_of(kind.counter.ticks));
    }
#endif
    printf("\n");
    fflush(stdout);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
    return 0;
}

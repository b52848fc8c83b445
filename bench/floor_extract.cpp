// The extraction floor: the least any single-threaded extractor of our payload must do, built
// on the same zstd as the launcher, with the launcher's 128 KiB window and 32 KiB writes
// (bench/floor_extract_loop.h, the loop itself). It takes its block from its own ".tvpay"
// section like the launcher (the packer embeds a block into it as into the stub) and for every
// entry makes the folders it needs that are new (CreateDirectoryW), then CreateFileW, WriteFile
// in pieces of at most 32 KiB, CloseHandle. Nothing else: no environment, no role, no
// directory list of the launcher's kind, no child. Linked like the stub.
//
//   floor_extract PREFIX
//
// Extracts into PREFIX followed by its process id (absolute, not existing yet) and leaves it
// there: the drivers remove it from the Linux side before the next run, as removal is no part
// of the floor (the launcher's belongs to its "after" phase) and wine's file deletion takes
// milliseconds per file. Writes one line to standard output:
//   floor_extract loop_s=SECONDS cpu_s=SECONDS process_cpu_s=SECONDS entries=N folders=N
// loop_s is the time from the decoder's creation to the last file closed, cpu_s the thread's
// processor time in it, process_cpu_s the process's processor time from its start to the
// end of the loop (what bench_main.dll reports of the launcher's parent as parent_cpu_s).
// Exit code 0, or 1 with a line on standard error when anything fails.
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "bench/floor_extract_loop.h"

namespace {

void say(HANDLE stream, const char* text) {
    DWORD written = 0;
    WriteFile(stream, text, (DWORD)strlen(text), &written, nullptr);
}

[[noreturn]] void fail(const char* what) {
    char line[256];
    snprintf(line, sizeof line, "floor_extract: %s (error %lu)\n", what, GetLastError());
    say(GetStdHandle(STD_ERROR_HANDLE), line);
    ExitProcess(1);
}

bool own_payload(const uint8_t** start, size_t* size) {
    const uint8_t* base = (const uint8_t*)GetModuleHandleW(nullptr);
    const IMAGE_NT_HEADERS64* nt =
        (const IMAGE_NT_HEADERS64*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if (memcmp(section->Name, ".tvpay\0\0", IMAGE_SIZEOF_SHORT_NAME) == 0) {
            *start = base + section->VirtualAddress;
            *size = section->Misc.VirtualSize;
            return true;
        }
    }
    return false;
}

// User and kernel time of this thread (or this process) so far, in seconds.
double cpu_now(bool whole_process = false) {
    FILETIME created, exited, kernel, user;
    if (whole_process) {
        GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    } else {
        GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    }
    unsigned long long ticks =
        (((unsigned long long)kernel.dwHighDateTime << 32) | kernel.dwLowDateTime) +
        (((unsigned long long)user.dwHighDateTime << 32) | user.dwLowDateTime);
    return (double)ticks / 1e7;
}

// The Win32 calls the loop makes, as the launcher makes them.
struct win32_files {
    bool make_directory(const wchar_t* path) {
        return CreateDirectoryW(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
    }
    void* create(const wchar_t* path) {
        HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                  0, nullptr);
        return file == INVALID_HANDLE_VALUE ? nullptr : file;
    }
    bool write(void* file, const void* bytes, size_t count) {
        DWORD written = 0;
        return WriteFile(file, bytes, (DWORD)count, &written, nullptr) != 0;
    }
    void close(void* file) { CloseHandle(file); }
    [[noreturn]] void fail(const char* what) { ::fail(what); }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    if (__argc < 2) fail("usage: floor_extract PREFIX");
    const uint8_t* block = nullptr;
    size_t block_size = 0;
    if (!own_payload(&block, &block_size) || block_size < 3 || memcmp(block, "QVZ", 3) != 0) {
        fail("no payload block");
    }

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    double cpu_start = cpu_now();
    static wchar_t path[floor_loop::PATH_UNITS];
    int top = _snwprintf(path, floor_loop::PATH_UNITS - 2, L"%ls%lu", __wargv[1],
                         GetCurrentProcessId());
    if (top <= 0) fail("prefix too long");
    if (!CreateDirectoryW(path, nullptr)) fail("cannot make the directory");
    path[top++] = L'\\';
    win32_files files;
    floor_loop::counts made = floor_loop::extract_payload(block + 3, block_size - 3, path,
                                                          (size_t)top, files);
    QueryPerformanceCounter(&end);
    double cpu_end = cpu_now();
    double process_cpu = cpu_now(true);

    char line[256];
    snprintf(line, sizeof line,
             "floor_extract loop_s=%.6f cpu_s=%.6f process_cpu_s=%.6f entries=%u folders=%u\n",
             (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart,
             cpu_end - cpu_start, process_cpu, made.entries, made.folders);
    say(GetStdHandle(STD_OUTPUT_HANDLE), line);
    return 0;
}

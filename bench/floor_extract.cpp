// The extraction floor: the least any single-threaded extractor of our payload must do, built
// on the same zstd as the launcher. It takes its block from its own ".tvpay" section like the
// launcher (the packer embeds a block into it as into the stub), decodes the frame into one
// 128 KiB window, and for every entry creates the folders it needs that are new
// (CreateDirectoryW), then CreateFileW, WriteFile in chunks of 32 KiB (the last one of a file
// shorter), CloseHandle. A chunk is written straight from the window when it lies there whole
// and copied into a chunk buffer when it straddles the window's end: the fewest WriteFile
// calls for 32 KiB chunks and the fewest copies. Nothing else: no environment, no role, no
// cache of the launcher's kind, no child. Linked like the stub.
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

#include <string>
#include <unordered_set>

#include <zstd.h>

namespace {

constexpr size_t WINDOW_SIZE = 128 * 1024;
constexpr size_t WRITE_CHUNK = 32 * 1024;

ZSTD_DCtx* decoder;
ZSTD_inBuffer input;
uint8_t* window;
size_t window_fill, window_pos;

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

// Makes decoded bytes available in the window; false at the end of the frame.
bool refill(void) {
    while (window_pos == window_fill) {
        if (input.pos >= input.size) return false;
        ZSTD_outBuffer output = {window, WINDOW_SIZE, 0};
        size_t result = ZSTD_decompressStream(decoder, &output, &input);
        if (ZSTD_isError(result)) fail("damaged frame");
        window_fill = output.pos;
        window_pos = 0;
        if (result == 0 && output.pos == 0) return false;
    }
    return true;
}

void read_bytes(void* destination, size_t count) {
    uint8_t* out = (uint8_t*)destination;
    while (count > 0) {
        if (!refill()) fail("stream ends early");
        size_t k = count < window_fill - window_pos ? count : window_fill - window_pos;
        memcpy(out, window + window_pos, k);
        window_pos += k;
        out += k;
        count -= k;
    }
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
    decoder = ZSTD_createDCtx();
    window = (uint8_t*)malloc(WINDOW_SIZE);
    if (decoder == nullptr || window == nullptr) fail("out of memory");
    input = {block + 3, block_size - 3, 0};

    const std::wstring top = __wargv[1] + std::to_wstring(GetCurrentProcessId());
    if (!CreateDirectoryW(top.c_str(), nullptr)) fail("cannot make the directory");
    std::unordered_set<std::wstring> folders;
    std::wstring path;
    unsigned entries = 0;
    for (;;) {
        path = top;
        path += L'\\';
        const size_t name_start = path.size();
        for (;;) {
            uint16_t unit;
            read_bytes(&unit, 2);
            if (unit == 0) break;
            path += (wchar_t)unit;
        }
        if (path.size() == name_start) break;  // the terminator
        // New folders only, outermost first; each folder is made once.
        for (size_t i = name_start; i < path.size(); ++i) {
            if (path[i] != L'\\') continue;
            std::wstring folder = path.substr(0, i);
            if (folders.insert(folder).second && !CreateDirectoryW(folder.c_str(), nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS) {
                fail("cannot make a folder");
            }
        }
        uint64_t size = 0;
        read_bytes(&size, 8);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                  CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) fail("cannot create a file");
        while (size > 0) {
            size_t k = size < WRITE_CHUNK ? (size_t)size : WRITE_CHUNK;
            if (window_pos == window_fill && !refill()) fail("stream ends early");
            const uint8_t* bytes = window + window_pos;
            if (window_fill - window_pos >= k) {
                window_pos += k;
            } else {
                static uint8_t chunk[WRITE_CHUNK];
                read_bytes(chunk, k);
                bytes = chunk;
            }
            DWORD written = 0;
            if (!WriteFile(file, bytes, (DWORD)k, &written, nullptr)) fail("cannot write");
            size -= k;
        }
        CloseHandle(file);
        ++entries;
    }
    ZSTD_freeDCtx(decoder);
    free(window);
    QueryPerformanceCounter(&end);
    double cpu_end = cpu_now();
    double process_cpu = cpu_now(true);

    char line[256];
    snprintf(line, sizeof line,
             "floor_extract loop_s=%.6f cpu_s=%.6f process_cpu_s=%.6f entries=%u folders=%u\n",
             (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart,
             cpu_end - cpu_start, process_cpu, entries, (unsigned)folders.size() + 1);
    say(GetStdHandle(STD_OUTPUT_HANDLE), line);
    return 0;
}

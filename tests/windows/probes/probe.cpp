// A GUI-subsystem program built exactly like the launcher that runs one of the launcher's pieces,
// chosen by its first argument, so that a test can watch a real process from outside: its
// streams, its exit code, what it read from its environment.
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "launcher/failure.h"
#include "launcher/run_state.h"
#include "paths/bounded_text.h"
#include "paths/environment.h"
#include "paths/spec_expansion.h"
#include "payload/extraction.h"
#include "payload/payload_block.h"
#include "payload/payload_reader.h"
#include "platform/os.h"

// Unpacks the block in file `block_path` into `directory` as the parent instance does.
static int extract(const wchar_t* block_path, const wchar_t* directory) {
    HANDLE file = CreateFileW(block_path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    DWORD size = GetFileSize(file, nullptr), got = 0;
    uint8_t* bytes = (uint8_t*)HeapAlloc(GetProcessHeap(), 0, size + 1);
    ReadFile(file, bytes, size, &got, nullptr);
    CloseHandle(file);
    payload_block = bytes;
    payload_block_size = got;
    if (!payload_block_has_magic()) fail_missing_header();
    copy_wide_bounded(extraction_directory, directory, PATH_CAPACITY);
    open_payload_reader();
    while (read_entry_name()) {
        build_entry_path();
        write_entry_file();
    }
    close_payload_reader();
    return 0;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = os_argument_count();
    wchar_t** argv = os_argument_vector();
    const wchar_t* what = argc > 1 ? argv[1] : L"";
    if (wcscmp(what, L"decode") == 0) fail_decode();
    if (wcscmp(what, L"header") == 0) fail_missing_header();
    if (wcscmp(what, L"system-error") == 0) {
        fail_with_system_error("Error, couldn't launch child", (uint32_t)_wtoi(argv[2]));
    }
    if (wcscmp(what, L"unpack") == 0) {
        SetLastError(ERROR_DISK_FULL);
        fail_unpack();
    }
    if (wcscmp(what, L"open") == 0) fail_open_for_writing(argv[2]);
    if (wcscmp(what, L"expand") == 0) fail_expand_spec(DIRECTORY_SPEC);
    if (wcscmp(what, L"abort") == 0) fail_abort();
    if (wcscmp(what, L"overflow") == 0) {
        wchar_t small[4];
        copy_wide_bounded(small, L"four", 4);
    }
    if (wcscmp(what, L"env-length") == 0) {
        // The length of a variable as env_get reads it, or -1 when it reads as absent.
        wchar_t* value = env_get("TARVOS_TEST_LONG");
        return value != nullptr ? (int)wcslen(value) : -1;
    }
    if (wcscmp(what, L"extract") == 0) return extract(argv[2], argv[3]);
    if (wcscmp(what, L"sleep") == 0) Sleep((DWORD)_wtoi(argv[2]));
    if (wcscmp(what, L"arguments") == 0) {
        // The runtime's own splitting of this process's command line: every argument after
        // "arguments" on a line of its own, as hex UTF-16 units, so that blanks, quotes and
        // empty arguments survive the trip through standard output.
        for (int i = 2; i < argc; ++i) {
            for (const wchar_t* unit = argv[i]; *unit != 0; ++unit) printf("%04x", (unsigned)*unit);
            printf("\n");
        }
        fflush(stdout);
    }
    if (wcscmp(what, L"streams") == 0) {
        // Whether standard output (1) and standard error (2) reach anything, as the exit code:
        // the question a failure dialog depends on, asked where nothing can be printed.
        return (os_standard_stream_reaches_anything(OS_STANDARD_OUTPUT) ? 1 : 0) |
               (os_standard_stream_reaches_anything(OS_STANDARD_ERROR) ? 2 : 0);
    }
    return 0;
}

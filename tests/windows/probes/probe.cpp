// A GUI-subsystem program built exactly like the launcher that runs one of the launcher's pieces,
// chosen by its first argument, so that a test can watch a real process from outside: its
// streams, its exit code, what it read from its environment.
#include <windows.h>

#include <string.h>
#include <wchar.h>

#include "launcher/failure.h"
#include "paths/bounded_text.h"
#include "paths/environment.h"
#include "paths/spec_expansion.h"
#include "platform/os.h"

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
    return 0;
}

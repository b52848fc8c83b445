// The example application's main module. It shows what an application receives from the
// launcher: it prints its arguments, its own path and process id, the TARVOS_ variables (as the process's
// block holds them, "env", and as the C runtime's getenv sees them, "crt") and its current
// directory, proves that its second library and its data files were found beside it, and
// returns an exit code chosen by its first argument.
//
//   (no argument)     exit code 0
//   NUMBER            that exit code (decimal, or 0x... for hexadecimal, 32 bits)
//   crash             a real access violation
//   sleep MS          waits MS milliseconds, then exit code 0
//   events MS         as sleep, after "waiting for console events", and prints "event N" for
//                     each console control event it gets (Ctrl+C is 0) before the system's
//                     default handling ends it
#include <tarvos_onefile.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "greeting.h"

// Wide text as UTF-8 on the inherited standard output.
static void print_utf8(const char* label, const wchar_t* text) {
    char utf8[65536];
    int n = WideCharToMultiByte(CP_UTF8, 0, text != nullptr ? text : L"", -1, utf8, sizeof utf8,
                                nullptr, nullptr);
    if (n == 0) utf8[0] = 0;
    printf("%s%s\n", label, utf8);
}

static void print_variable(const char* name) {
    wchar_t wide_name[64], value[32768];
    MultiByteToWideChar(CP_ACP, 0, name, -1, wide_name, 64);
    DWORD n = GetEnvironmentVariableW(wide_name, value, 32768);
    char label[80];
    snprintf(label, sizeof label, "env %s=", name);
    if (n == 0 || n >= 32768) {
        printf("%s<absent>\n", label);
    } else {
        print_utf8(label, value);
    }
    // The C runtime's own copy, which getenv reads: the launcher shares it with a main module
    // built against the same runtime.
    const char* copy = getenv(name);
    printf("crt %s=%s\n", name, copy != nullptr ? copy : "<absent>");
}

// The data file, found in the folder the application was unpacked into.
static void print_data_file() {
    wchar_t path[TARVOS_ONEFILE_PATH_CAPACITY + 32];
    size_t length = tarvos_onefile_app_folder(path, TARVOS_ONEFILE_PATH_CAPACITY);
    wcscpy(path + length, L"\\data\\message.txt");
    FILE* file = _wfopen(path, L"rb");
    char line[512] = "<missing>";
    if (file != nullptr) {
        if (fgets(line, sizeof line, file) == nullptr) line[0] = 0;
        fclose(file);
        line[strcspn(line, "\r\n")] = 0;
    }
    printf("data %s\n", line);
}

// Console control events reach the application too when it shares a console (an executable
// made with --console): the system calls this on a thread of its own.
static BOOL WINAPI report_event(DWORD event) {
    printf("event %lu\n", (unsigned long)event);
    fflush(stdout);
    return FALSE;  // the default handling follows
}

// Linkage and export come from the declaration in tarvos_onefile.h.
int run_code(int argc, wchar_t** argv, const wchar_t* main_module_path) {
    tarvos_onefile_set_main_module_path(main_module_path);
    printf("argc %d\n", argc);
    for (int i = 0; i < argc; ++i) {
        char label[32];
        snprintf(label, sizeof label, "argv[%d] ", i);
        print_utf8(label, argv[i]);
    }
    print_utf8("main module ", main_module_path);
    printf("process %lu\n", (unsigned long)GetCurrentProcessId());
    const char* const variables[] = {
        "TARVOS_ONEFILE_PARENT",    "TARVOS_ONEFILE_START",   "TARVOS_ONEFILE_TIME_US",
        "TARVOS_ONEFILE_RANDOM",    "TARVOS_ONEFILE_DIRECTORY", "TARVOS_ORIGINAL_ARGV0",
    };
    for (const char* name : variables) print_variable(name);
    wchar_t directory[4096];
    GetCurrentDirectoryW(4096, directory);
    print_utf8("current directory ", directory);
    printf("library %s\n", greeting_text());
    print_data_file();
    fflush(stdout);

    if (argc < 2) return 0;
    if (wcscmp(argv[1], L"crash") == 0) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    if (wcscmp(argv[1], L"events") == 0 && argc > 2) {
        SetConsoleCtrlHandler(report_event, TRUE);
        printf("waiting for console events\n");
        fflush(stdout);
        Sleep((DWORD)wcstoul(argv[2], nullptr, 10));
        return 0;
    }
    if (wcscmp(argv[1], L"sleep") == 0 && argc > 2) {
        Sleep((DWORD)wcstoul(argv[2], nullptr, 10));
        return 0;
    }
    return (int)wcstoul(argv[1], nullptr, 0);
}

// The example application's main module, one source for Windows (app_main.dll) and Linux
// (app_main.so). It shows what an application receives from the launcher: it prints its
// arguments, its own path and process id, the TARVOS_ variables (on Windows as the process's
// block holds them, "env", and as the C runtime's getenv sees them, "crt"; on Linux the two are
// one, "env") and its current directory, proves that its second library and its data files
// were found beside it, and returns an exit code chosen by its first argument.
//
//   (no argument)     exit code 0
//   NUMBER            that exit code (decimal, or 0x... for hexadecimal, 32 bits; Linux keeps
//                     the low 8)
//   crash             a real access violation (a segmentation fault on Linux)
//   sleep MS          waits MS milliseconds, then exit code 0
//   events MS         Windows: as sleep, after "waiting for console events", and prints
//                     "event N" for each console control event it gets (Ctrl+C is 0) before
//                     the system's default handling ends it
#include <tarvos_onefile.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <time.h>
#include <unistd.h>
#endif

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "greeting.h"

#ifdef _WIN32
// Wide text as UTF-8 on the inherited standard output.
static void print_text(const char* label, const wchar_t* text) {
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
        print_text(label, value);
    }
    // The C runtime's own copy, which getenv reads: the launcher shares it with a main module
    // built against the same runtime.
    const char* copy = getenv(name);
    printf("crt %s=%s\n", name, copy != nullptr ? copy : "<absent>");
}

static unsigned long process_id() { return GetCurrentProcessId(); }

static void print_current_directory() {
    wchar_t directory[4096];
    GetCurrentDirectoryW(4096, directory);
    print_text("current directory ", directory);
}

// The data file, found in the folder the application was unpacked into.
static FILE* open_data_file() {
    wchar_t path[TARVOS_ONEFILE_PATH_CAPACITY + 32];
    size_t length = tarvos_onefile_app_folder(path, TARVOS_ONEFILE_PATH_CAPACITY);
    wcscpy(path + length, L"\\data\\message.txt");
    return _wfopen(path, L"rb");
}

static unsigned long number_of(const wchar_t* text) { return wcstoul(text, nullptr, 0); }

// Waits as long as TEXT, a decimal number of milliseconds, says.
static void sleep_for(const wchar_t* text) { Sleep((DWORD)wcstoul(text, nullptr, 10)); }

// Console control events reach the application too when it shares a console (an executable
// made with --console): the system calls this on a thread of its own.
static BOOL WINAPI report_event(DWORD event) {
    printf("event %lu\n", (unsigned long)event);
    fflush(stdout);
    return FALSE;  // the default handling follows
}
#else
// Linux hands over the bytes as they are: printed as they came.
static void print_text(const char* label, const char* text) {
    printf("%s%s\n", label, text != nullptr ? text : "");
}

static void print_variable(const char* name) {
    const char* value = getenv(name);
    printf("env %s=%s\n", name, value != nullptr ? value : "<absent>");
}

static unsigned long process_id() { return (unsigned long)getpid(); }

static void print_current_directory() {
    char directory[4096];
    print_text("current directory ", getcwd(directory, sizeof directory));
}

// The data file, found in the folder the application was unpacked into.
static FILE* open_data_file() {
    char path[TARVOS_ONEFILE_PATH_CAPACITY + 32];
    size_t length = tarvos_onefile_app_folder(path, TARVOS_ONEFILE_PATH_CAPACITY);
    strcpy(path + length, "/data/message.txt");
    return fopen(path, "rb");
}

static unsigned long number_of(const char* text) { return strtoul(text, nullptr, 0); }

static void sleep_for(const char* text) {
    unsigned long milliseconds = strtoul(text, nullptr, 10);
    struct timespec wait = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
    // A signal the application handles cuts the wait short; the rest is waited for.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}
#endif

static void print_data_file() {
    FILE* file = open_data_file();
    char line[512] = "<missing>";
    if (file != nullptr) {
        if (fgets(line, sizeof line, file) == nullptr) line[0] = 0;
        fclose(file);
        line[strcspn(line, "\r\n")] = 0;
    }
    printf("data %s\n", line);
}

// Whether the argument TEXT is the ASCII word WORD.
static bool is_word(const tarvos_onefile_char* text, const char* word) {
    for (; *word != 0; ++text, ++word) {
        if (*text != (tarvos_onefile_char)*word) return false;
    }
    return *text == 0;
}

// Linkage and export come from the declaration in tarvos_onefile.h.
int run_code(int argc, tarvos_onefile_char** argv, const tarvos_onefile_char* main_module_path) {
    tarvos_onefile_set_main_module_path(main_module_path);
    printf("argc %d\n", argc);
    for (int i = 0; i < argc; ++i) {
        char label[32];
        snprintf(label, sizeof label, "argv[%d] ", i);
        print_text(label, argv[i]);
    }
    print_text("main module ", main_module_path);
    printf("process %lu\n", process_id());
    const char* const variables[] = {
        "TARVOS_ONEFILE_PARENT",    "TARVOS_ONEFILE_START",   "TARVOS_ONEFILE_TIME_US",
        "TARVOS_ONEFILE_RANDOM",    "TARVOS_ONEFILE_DIRECTORY", "TARVOS_ORIGINAL_ARGV0",
    };
    for (const char* name : variables) print_variable(name);
    print_current_directory();
    printf("library %s\n", greeting_text());
    print_data_file();
    fflush(stdout);

    if (argc < 2) return 0;
    if (is_word(argv[1], "crash")) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
#ifdef _WIN32
    if (is_word(argv[1], "events") && argc > 2) {
        SetConsoleCtrlHandler(report_event, TRUE);
        printf("waiting for console events\n");
        fflush(stdout);
        Sleep((DWORD)wcstoul(argv[2], nullptr, 10));
        return 0;
    }
#endif
    if (is_word(argv[1], "sleep") && argc > 2) {
        sleep_for(argv[2]);
        return 0;
    }
    return (int)number_of(argv[1]);
}

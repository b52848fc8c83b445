// An ordinary program that knows nothing of the launcher, packed as it is: it gives the report
// the example application gives (its arguments, its own path and process, the TARVOS_
// variables, its current folder, a line from its second library and one from its data file
// found beside it) and the exit code its first argument names. Built for the console, for
// windows (-mwindows) and for x86 from this one source. It also says whether its data file is
// found relative to the current folder, as a program that opens "data\message.txt" expects
// when it is started from its own folder.
//
//   (no argument)  exit code 0
//   NUMBER         that exit code (decimal, or 0x... for hexadecimal, 32 bits)
//   events MS      "waiting for console events", "event N" for each console control event,
//                  then exit code 0 after MS milliseconds
//   wait FILE      its process id written to FILE, then runs until it is ended
//   outlive FILE   starts a copy of itself with "wait FILE", which runs on in the current folder
//                  (as an updater or a server a program starts does), then exit code 0
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "greeting.h"

static void print_utf8(const char* label, const wchar_t* text) {
    static char utf8[65536];
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr) == 0) utf8[0] = 0;
    printf("%s%s\n", label, utf8);
}

// The first line of `path`, or <missing>.
static void print_first_line(const char* label, const wchar_t* path) {
    char line[512] = "<missing>";
    FILE* file = _wfopen(path, L"rb");
    if (file != nullptr) {
        if (fgets(line, sizeof line, file) == nullptr) line[0] = 0;
        fclose(file);
        line[strcspn(line, "\r\n")] = 0;
    }
    printf("%s%s\n", label, line);
}

static BOOL WINAPI report_event(DWORD event) {
    printf("event %lu\n", (unsigned long)event);
    fflush(stdout);
    return FALSE;
}

int wmain(int argc, wchar_t** argv) {
    static wchar_t own_path[32768], beside[32768 + 32], value[32768], directory[32768];
    GetModuleFileNameW(nullptr, own_path, 32768);
    if (argc > 2 && wcscmp(argv[1], L"wait") == 0) {
        FILE* file = _wfopen(argv[2], L"wb");
        if (file != nullptr) {
            fprintf(file, "%lu", (unsigned long)GetCurrentProcessId());
            fclose(file);
        }
        Sleep(INFINITE);
    }
    printf("argc %d\n", argc);
    for (int i = 0; i < argc; ++i) {
        char label[32];
        snprintf(label, sizeof label, "argv[%d] ", i);
        print_utf8(label, argv[i]);
    }
    print_utf8("main module ", own_path);
    printf("process %lu\n", (unsigned long)GetCurrentProcessId());
    const wchar_t* const variables[] = {L"TARVOS_ONEFILE_PARENT", L"TARVOS_ONEFILE_START", L"TARVOS_ONEFILE_TIME_US",
                                        L"TARVOS_ONEFILE_RANDOM", L"TARVOS_ONEFILE_DIRECTORY", L"TARVOS_ORIGINAL_ARGV0"};
    for (const wchar_t* name : variables) {
        char label[80];
        snprintf(label, sizeof label, "env %ls=", name);
        DWORD n = GetEnvironmentVariableW(name, value, 32768);
        print_utf8(label, n == 0 || n >= 32768 ? L"<absent>" : value);
    }
    GetCurrentDirectoryW(32768, directory);
    print_utf8("current directory ", directory);
    printf("library %s\n", greeting_text());
    wcscpy(beside, own_path);
    wcscpy(wcsrchr(beside, L'\\'), L"\\data\\message.txt");
    print_first_line("data ", beside);
    print_first_line("relative data ", L"data\\message.txt");
    fflush(stdout);

    if (argc > 2 && wcscmp(argv[1], L"outlive") == 0) {
        static wchar_t command_line[65536];
        swprintf(command_line, 65536, L"\"%ls\" wait \"%ls\"", own_path, argv[2]);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started = {};
        if (!CreateProcessW(own_path, command_line, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                            &startup, &started)) {
            return 3;
        }
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        return 0;
    }
    if (argc > 2 && wcscmp(argv[1], L"events") == 0) {
        SetConsoleCtrlHandler(report_event, TRUE);
        printf("waiting for console events\n");
        fflush(stdout);
        Sleep((DWORD)wcstoul(argv[2], nullptr, 10));
        return 0;
    }
    return argc > 1 ? (int)wcstoul(argv[1], nullptr, 0) : 0;
}

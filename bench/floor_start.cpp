// The floor of a program main module's later start: the least a parent does to start a program
// installed in a folder (floor_start PROGRAM [ARGUMENTS]): it starts PROGRAM with the rest of
// its own command line and the standard handles, waits for it and returns its exit code.
#include <windows.h>

#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    static wchar_t command_line[32768];
    swprintf(command_line, 32768, L"\"%ls\"", argv[1]);
    for (int i = 2; i < argc; ++i) {
        wcscat(command_line, L" ");
        wcscat(command_line, argv[i]);
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(argv[1], command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        return 3;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 1;
    GetExitCodeProcess(process.hProcess, &exit_code);
    return (int)exit_code;
}

// The floor of a program main module's later start: the least a parent does to start a program
// installed in a folder (floor_start [--shell32] PROGRAM [ARGUMENTS]): it starts PROGRAM with
// the rest of its own command line and the standard handles, waits for it and returns its exit
// code (100 when PROGRAM cannot be started, 103 when the folder cannot be had).
//
// --shell32 first asks for the local application data folder as a cached run's {CACHE_DIR}
// does (shell32 loaded from the system directory, SHGetFolderPathW with CSIDL_LOCAL_APPDATA):
// the one call of a cached start that a parent without a cache does not make.
#include <windows.h>
#include <shlobj.h>

#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && wcscmp(argv[1], L"--shell32") == 0) {
        typedef HRESULT(WINAPI * folder_path_function)(HWND, int, HANDLE, DWORD, LPWSTR);
        HMODULE shell32 = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        folder_path_function get_folder_path =
            shell32 != nullptr ? (folder_path_function)(void*)GetProcAddress(shell32, "SHGetFolderPathW") : nullptr;
        static wchar_t local_app_data[MAX_PATH];
        if (get_folder_path == nullptr ||
            get_folder_path(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, local_app_data) != S_OK) {
            return 103;
        }
        --argc;
        ++argv;
    }
    if (argc < 2) return 100;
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
        return 100;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 1;
    GetExitCodeProcess(process.hProcess, &exit_code);
    return (int)exit_code;
}

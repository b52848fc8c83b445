// The two-process floor: the least any launcher that runs the application in a second copy of
// itself must do. Linked like the stub. The parent starts its own file again with a marker
// argument, passing on its standard handles, waits and exits with the child's exit code; the
// child loads the main module with the launcher's search flags and calls run_code.
//
//   floor MAIN_MODULE.dll
//
// floor_shell32 is the same program importing the three shell32 functions the stub imports
// (never called), which shows what loading shell32 alone costs each of the two processes.
#include <windows.h>
#ifdef FLOOR_IMPORTS_SHELL32
#include <shellapi.h>
#include <shlobj.h>
#endif

#include <wchar.h>

typedef int (*run_code_function)(int argc, wchar_t** argv, const wchar_t* main_module_path);

static const wchar_t CHILD_MARKER[] = L"--floor-child";

static int run_child(const wchar_t* main_module) {
    HMODULE module =
        LoadLibraryExW(main_module, nullptr,
                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                           LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return 101;
    run_code_function run_code = (run_code_function)(void*)GetProcAddress(module, "run_code");
    if (run_code == nullptr) return 102;
    wchar_t* arguments[] = {(wchar_t*)main_module, nullptr};
    return run_code(1, arguments, main_module);
}

static int run_parent(const wchar_t* main_module) {
    static wchar_t own_path[32768];
    static wchar_t command_line[65536];
    GetModuleFileNameW(nullptr, own_path, 32768);
    _snwprintf(command_line, 65536, L"\"%ls\" %ls \"%ls\"", own_path, CHILD_MARKER, main_module);
    command_line[65535] = 0;

    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    if (!CreateProcessW(own_path, command_line, nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS,
                        nullptr, nullptr, &startup, &process)) {
        return 103;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 1;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hProcess);
    return (int)exit_code;
}

#ifdef FLOOR_IMPORTS_SHELL32
// Referenced through a volatile table so that the linker keeps the imports.
void* volatile shell32_imports[] = {(void*)&CommandLineToArgvW, (void*)&SHFileOperationW,
                                    (void*)&SHGetFolderPathW};
#endif

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = __argc;
    wchar_t** argv = __wargv;
    if (argc > 2 && wcscmp(argv[1], CHILD_MARKER) == 0) return run_child(argv[2]);
    if (argc > 1) return run_parent(argv[1]);
    return 100;
}

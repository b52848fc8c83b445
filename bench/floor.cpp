// The two-process floor: the least any launcher that runs the application in a second copy of
// itself must do. Linked like the stub. The parent starts its own file again with a marker
// argument, passing on its standard handles, waits and exits with the child's exit code; the
// child loads the main module with the launcher's search flags and calls run_code.
//
//   floor MAIN_MODULE.dll
//
// floor_prescribed is the floor of our design: its parent also makes the calls the launcher's
// run order prescribes around the child, the way the launcher makes them: it loads shell32
// from the system directory, splits its command line with CommandLineToArgvW, makes a
// directory in the temp directory, starts the child, waits, and removes the directory with
// SHFileOperationW (the launcher's flags). The child is unchanged.
//
// Every call is timed as the traced launcher's are (bench/trace_record.h), under the same
// names, when BENCH_TRACE_DIR is set.
#include <windows.h>

#include <wchar.h>

#include "bench/trace_record.h"

typedef int (*run_code_function)(int argc, wchar_t** argv, const wchar_t* main_module_path);

static const wchar_t CHILD_MARKER[] = L"--floor-child";

static int run_child(const wchar_t* main_module) {
    HMODULE module;
    {
        trace_span s("LoadLibraryExW (main module)");
        module = LoadLibraryExW(main_module, nullptr,
                                LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                                    LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    if (module == nullptr) return 101;
    run_code_function run_code;
    {
        trace_span s("GetProcAddress (run_code)");
        run_code = (run_code_function)(void*)GetProcAddress(module, "run_code");
    }
    if (run_code == nullptr) return 102;
    wchar_t* arguments[] = {(wchar_t*)main_module, nullptr};
    return run_code(1, arguments, main_module);
}

#ifdef FLOOR_PRESCRIBED_CALLS
#include <shellapi.h>

typedef LPWSTR*(WINAPI* split_function)(LPCWSTR, int*);
typedef int(WINAPI* file_operation_function)(LPSHFILEOPSTRUCTW);

static HMODULE shell32;
static wchar_t directory[MAX_PATH + 64];

static void before_child(void) {
    split_function split;
    {
        trace_span s("shell32 load and lookup");
        shell32 = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        split = (split_function)(void*)GetProcAddress(shell32, "CommandLineToArgvW");
    }
    const wchar_t* command_line;
    {
        trace_span s("GetCommandLineW");
        command_line = GetCommandLineW();
    }
    {
        trace_span s("CommandLineToArgvW");
        int count = 0;
        split(command_line, &count);
    }
    DWORD length;
    {
        trace_span s("GetTempPathW");
        length = GetTempPathW(MAX_PATH + 1, directory);
    }
    _snwprintf(directory + length, 64, L"floor_%lu", GetCurrentProcessId());
    trace_span s("CreateDirectoryW");
    CreateDirectoryW(directory, nullptr);
}

static void after_child(void) {
    trace_span s("SHFileOperationW");
    file_operation_function file_operation =
        (file_operation_function)(void*)GetProcAddress(shell32, "SHFileOperationW");
    static wchar_t removal_list[MAX_PATH + 66];
    size_t length = wcslen(directory);
    wmemcpy(removal_list, directory, length);
    removal_list[length] = 0;
    removal_list[length + 1] = 0;
    SHFILEOPSTRUCTW operation;
    ZeroMemory(&operation, sizeof operation);
    operation.wFunc = FO_DELETE;
    operation.pFrom = removal_list;
    operation.pTo = L"";
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    operation.lpszProgressTitle = L"";
    file_operation(&operation);
}
#else
static void before_child(void) {}
static void after_child(void) {}
#endif

static int run_parent(const wchar_t* main_module) {
    before_child();
    static wchar_t own_path[32768];
    static wchar_t command_line[65536];
    {
        trace_span s("GetModuleFileNameW");
        GetModuleFileNameW(nullptr, own_path, 32768);
    }
    _snwprintf(command_line, 65536, L"\"%ls\" %ls \"%ls\"", own_path, CHILD_MARKER, main_module);
    command_line[65535] = 0;

    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    {
        trace_span s("GetStdHandle x3");
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    {
        trace_span s("CreateProcessW");
        if (!CreateProcessW(own_path, command_line, nullptr, nullptr, TRUE,
                            NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &process)) {
            return 103;
        }
        CloseHandle(process.hThread);
    }
    {
        trace_span s("WaitForSingleObject");
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD exit_code = 1;
    {
        trace_span s("GetExitCodeProcess");
        GetExitCodeProcess(process.hProcess, &exit_code);
    }
    {
        trace_span s("CloseHandle");
        CloseHandle(process.hProcess);
    }
    after_child();
    return (int)exit_code;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    { trace_span s("entry"); }
    int argc = __argc;
    wchar_t** argv = __wargv;
    if (argc > 2 && wcscmp(argv[1], CHILD_MARKER) == 0) return run_child(argv[2]);
    if (argc > 1) return run_parent(argv[1]);
    return 100;
}

// The one-process floor: an application installed as a folder. One process loads the main
// module from the folder it lies in, the way the launcher's child does (the folder added to
// the library search with AddDllDirectory, LoadLibraryExW with the launcher's search flags),
// and calls run_code with an argument vector shaped like the launcher's (this program's path
// first, then the arguments after the module's path) and the module's path. Nothing else: no
// payload, no parent check, no second process. What a cached run's later start is measured
// against. Linked like the stub.
//
//   floor_folder [--shell32] MAIN_MODULE.dll [ARGUMENT ...]
//
// --shell32 first asks for the local application data folder as a cached run's {CACHE_DIR}
// does (shell32 loaded from the system directory, SHGetFolderPathW with CSIDL_LOCAL_APPDATA):
// what that one call costs an otherwise minimal start, in time and in memory.
//
// MAIN_MODULE.dll is a full path. Exit code: run_code's, or 100 to 103 when the module cannot
// be named, loaded or entered, or the folder cannot be had. Every call is timed as the traced launcher's are
// (bench/trace_record.h), under the same names, when BENCH_TRACE_DIR is set.
#include <windows.h>
#include <shlobj.h>

#include <wchar.h>

#include "bench/trace_record.h"

typedef int (*run_code_function)(int argc, wchar_t** argv, const wchar_t* main_module_path);

enum { FOLDER_CAPACITY = 32768 };

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    { trace_span s("entry"); }
    int argc = __argc;
    wchar_t** argv = __wargv;
    if (argc > 1 && wcscmp(argv[1], L"--shell32") == 0) {
        trace_span s("SHGetFolderPathW");
        typedef HRESULT(WINAPI * folder_path_function)(HWND, int, HANDLE, DWORD, LPWSTR);
        HMODULE shell32 = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        folder_path_function get_folder_path =
            shell32 != nullptr
                ? (folder_path_function)(void*)GetProcAddress(shell32, "SHGetFolderPathW")
                : nullptr;
        static wchar_t local_app_data[MAX_PATH];
        if (get_folder_path == nullptr ||
            get_folder_path(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, local_app_data) != S_OK) {
            return 103;
        }
        // The option is taken out of the vector, which then reads as without it.
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    if (argc < 2) return 100;
    const wchar_t* main_module = argv[1];

    static wchar_t folder[FOLDER_CAPACITY];
    const wchar_t* separator = wcsrchr(main_module, L'\\');
    size_t length = separator != nullptr ? (size_t)(separator - main_module) : 0;
    if (length == 0 || length >= FOLDER_CAPACITY) return 100;
    wmemcpy(folder, main_module, length);
    folder[length] = 0;
    {
        trace_span s("AddDllDirectory");
        AddDllDirectory(folder);
    }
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

    // The launcher's child passes its own vector: its program first, then the user's
    // arguments. Here the module's path is taken out of it.
    argv[1] = argv[0];
    return run_code(argc - 1, argv + 1, main_module);
}

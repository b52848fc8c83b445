// A main module that uses its own folder and loads its own library by name, as an installed
// application does: the report of folder_use.h, then exit code 0.
#include <tarvos_onefile.h>

#include <wchar.h>

#include "folder_use.h"

TARVOS_ONEFILE_EXTERN_C __declspec(dllexport) int run_code(int, wchar_t**, const wchar_t* main_module_path) {
    static wchar_t folder[32768];
    wcsncpy(folder, main_module_path, 32767);
    wchar_t* last = wcsrchr(folder, L'\\');
    if (last != nullptr) *last = 0;
    report_folder_use(folder);
    report_library_search();
    return 0;
}

// Parent check and main module entry. Operating-system independent.
#include "launcher/parent_check.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include "launcher/failure.h"
#include "launcher/missing_import.h"
#include "launcher/run_state.h"
#include "paths/environment.h"
#include "paths/program_path.h"
#include "platform/os.h"

// The main module's entry point.
typedef int (*run_code_function)(int argc, wchar_t** argv, const wchar_t* main_module_path);

// The parent's id as this process inherited it; false for anything but a 32-bit number.
static bool parse_parent_id(uint32_t* process_id) {
    wchar_t* value = env_get("TARVOS_ONEFILE_PARENT");
    if (value == nullptr) return false;
    errno = 0;
    wchar_t* end = nullptr;
    long parsed = wcstol(value, &end, 10);
    // long has 32 bits on Windows, where ERANGE says it all; the range test keeps other
    // platforms to the same numbers.
    bool ok = errno != ERANGE && parsed <= 2147483647L && parsed >= -2147483647L - 1 &&
              end != value && *end == 0;
    free(value);
    *process_id = (uint32_t)parsed;
    return ok;
}

bool check_parent_instance(wchar_t* image_path) {
    uint32_t process_id = 0;
    if (!parse_parent_id(&process_id)) return false;
    os_handle process = os_open_process_for_query(process_id);
    if (process == nullptr) return false;
    bool same_file = false;
    if (os_get_process_image_path(process, image_path, PARENT_IMAGE_PATH_CAPACITY) != 0) {
        // Both sides in the same shape: links resolved, no prefix, short directory names.
        resolve_final_path(image_path, image_path, PARENT_IMAGE_PATH_CAPACITY, true);
        shorten_directory_part(image_path, PARENT_IMAGE_PATH_CAPACITY);
        same_file = wcscmp(image_path, get_program_path(true)) == 0;
    }
    os_close_handle(process);
    return same_file;
}

int enter_main_module(int argc, wchar_t** argv) {
    os_add_library_directory(extraction_directory);
    // A library the application loads by name later (LoadLibraryW(L"lib.dll"), a delay-loaded
    // import) is looked for where an installed application's is: in its own folder and the
    // system's. The process's own folder, searched first by default, is the launcher's (a
    // download folder, where anyone may have left a lib.dll).
    os_search_libraries_in_added_and_system_directories();
    void* module = os_load_library(main_module_path);
    if (module == nullptr) {
        uint32_t error = os_last_error();
        // The system names neither the library it did not find nor who needs it: the launcher
        // looks for it (ERROR_MOD_NOT_FOUND), and says so on a second line when it can tell.
        static char missing[IMPORT_NAME_CAPACITY], importer[IMPORT_NAME_CAPACITY];
        if (error == 126 && find_missing_import(missing, importer)) fail_load_missing_import(error, missing, importer);
        fail_with_system_error("Error, load DLL.", error);
    }
    run_code_function run_code = (run_code_function)os_get_library_function(module, "run_code");
    if (run_code == nullptr) fail_with_message("Error, DLL entry point not found.");
    return run_code(argc, argv, main_module_path);
}

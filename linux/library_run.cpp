// Loading the main library and calling its entry.
#include "linux/library_run.h"

#include <dlfcn.h>
#include <stdio.h>

#include "linux/extraction.h"
#include "linux/failure.h"

typedef int (*run_code_function)(int argc, char** argv, const char* main_module_path);

int run_main_library(int argc, char** argv) {
    // Every symbol resolved now, as a program's are at its start, so that a missing one is
    // reported here and not in the middle of the run; global, so that plugins the application
    // loads find the main module's symbols as they would a program's.
    void* module = dlopen(main_module_file, RTLD_NOW | RTLD_GLOBAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        fail_with_path("Error, couldn't load the main module: %s", reason != nullptr ? reason : main_module_file);
    }
    run_code_function run_code = (run_code_function)dlsym(module, "run_code");
    if (run_code == nullptr) {
        fail_with_path("Error, the main module '%s' exports no run_code.", main_module_file);
    }
    return run_code(argc, argv, main_module_file);
}

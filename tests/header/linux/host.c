/* A test host that does with a main library what the Linux launcher does: dlopen it (every
 * symbol now, global) from its absolute path and call its run_code with the arguments and that
 * path; it exits with what run_code returned.
 * Usage: host LIBRARY ARGV0 [ARGUMENTS...]  (run_code gets ARGV0 and the ARGUMENTS) */
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

typedef int (*run_code_function)(int argc, char** argv, const char* main_module_path);

int main(int argc, char** argv) {
    static char path[PATH_MAX];
    void* library;
    run_code_function run_code;
    if (argc < 3) {
        fprintf(stderr, "usage: host LIBRARY ARGV0 [ARGUMENTS...]\n");
        return 125;
    }
    if (realpath(argv[1], path) == NULL) {
        perror(argv[1]);
        return 125;
    }
    library = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
    if (library == NULL) {
        fprintf(stderr, "host: %s\n", dlerror());
        return 125;
    }
    run_code = (run_code_function)dlsym(library, "run_code");
    if (run_code == NULL) {
        fprintf(stderr, "host: no run_code in %s\n", path);
        return 125;
    }
    return run_code(argc - 2, argv + 2, path);
}

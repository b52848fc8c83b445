/* The floor of a later cached start on Linux: the application installed as a folder, its main
 * library loaded by a host program with dlopen and run_code called; nothing else.
 *
 * Usage: floor_host MAIN_LIBRARY [ARGS...]
 */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv) {
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL);
    if (module == NULL) return 123;
    int (*run_code)(int, char**, const char*) = (int (*)(int, char**, const char*))dlsym(module, "run_code");
    return run_code(argc - 1, argv + 1, argv[1]);
}

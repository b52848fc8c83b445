/* The main library the Linux benchmarks pack: it calls into its helper library (so the loader
 * resolves a library of the application's) and returns 0 at once, unless told to wait:
 * `wait` sleeps until it is killed, for the memory measurement. */
#include <string.h>
#include <unistd.h>

const char* helper_text(void);

int run_code(int argc, char** argv, const char* main_module_path) {
    if (argc > 1 && strcmp(argv[1], "wait") == 0) for (;;) pause();
    return helper_text()[0] == 'f' ? 0 : 1;
}

// What the C library's start files would give the stub: the initialiser linux/start.S hands the
// C library, which runs the stub's constructors (the older library entry leaves them to the
// program), and the handle that names the stub's own exit handlers (atexit registers under it).
#include <stddef.h>

extern "C" {
typedef void (*constructor)(int, char**, char**);
extern constructor __init_array_start[] __attribute__((visibility("hidden")));
extern constructor __init_array_end[] __attribute__((visibility("hidden")));

__attribute__((visibility("hidden"))) void* __dso_handle = &__dso_handle;

void run_stub_constructors(int argc, char** argv, char** environment) {
    size_t count = (size_t)(__init_array_end - __init_array_start);
    for (size_t i = 0; i < count; ++i) __init_array_start[i](argc, argv, environment);
}
}

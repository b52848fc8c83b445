// The launcher's endings as jumps back to run_to_ending. See launcher_endings.h.
#include "tests/fuzz/launcher_endings.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform/os.h"

static jmp_buf ending_point;
// Set only while a run is under way: libFuzzer and the sanitizers call exit too, and theirs
// must end the process.
static bool run_under_way;

enum { JUMP_EXITED = 1, JUMP_ABORTED = 2 };

extern "C" [[noreturn]] void __real_exit(int status);

// Every call of exit in the fuzz target's objects, -Wl,--wrap=exit.
extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (!run_under_way) __real_exit(status);
    run_under_way = false;
    if (status != 2) {
        fprintf(stderr, "launcher ended with exit code %d; its failures end with 2\n", status);
        abort();
    }
    longjmp(ending_point, JUMP_EXITED);
}

// In place of the fake's abort.cpp.
void os_abort(void) {
    if (!run_under_way) abort();
    run_under_way = false;
    longjmp(ending_point, JUMP_ABORTED);
}

LauncherEnding run_to_ending(int (*run)(void), int* exit_code) {
    switch (setjmp(ending_point)) {
        case 0:
            run_under_way = true;
            *exit_code = run();
            run_under_way = false;
            return LauncherEnding::returned;
        case JUMP_EXITED:
            return LauncherEnding::exited;
        default:
            return LauncherEnding::aborted;
    }
}

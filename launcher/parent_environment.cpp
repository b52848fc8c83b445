// The parent instance's environment for its child. Operating-system independent.
#include "launcher/parent_environment.h"

#include <stdio.h>

#include "paths/decimal_text.h"
#include "paths/bounded_text.h"
#include "paths/environment.h"
#include "paths/program_path.h"
#include "platform/os.h"

// The bound given to the append, matching the 128 units the header asks of `scratch`.
enum { PROCESS_ID_TEXT_CAPACITY = 128 };

static wchar_t launcher_directory[PROGRAM_PATH_CAPACITY];

void prepare_parent_environment(wchar_t* scratch) {
    env_unset("TARVOS_ONEFILE_START");
    env_unset("TARVOS_ONEFILE_TIME_US");
    env_unset("TARVOS_ONEFILE_RANDOM");
    char process_id[DECIMAL_TEXT_CAPACITY];
    // Emptied first: the id is appended to what `scratch` already holds, and it may still hold an
    // image path from the parent check.
    scratch[0] = 0;
    append_narrow_widened(scratch, decimal_text(os_get_current_process_id(), 1, process_id), PROCESS_ID_TEXT_CAPACITY);
    env_set("TARVOS_ONEFILE_PARENT", scratch);
}

void publish_child_environment(int argc, wchar_t** argv) {
    copy_wide_bounded(launcher_directory, get_program_path(false), PROGRAM_PATH_CAPACITY);
    wchar_t* last_backslash = wcsrchr(launcher_directory, L'\\');
    // Cut at the last backslash; a path without one is published whole.
    if (last_backslash != nullptr) *last_backslash = 0;
    env_set("TARVOS_ONEFILE_DIRECTORY", launcher_directory);
    // Empty when the runtime gave no arguments.
    env_set("TARVOS_ORIGINAL_ARGV0", argc > 0 && argv != nullptr ? argv[0] : L"");
}

/*
 * Undoes what a launcher run leaves in this process: the fake machine, the remembered program
 * paths and created directories, the path and command-line buffers, the child handle, the
 * extraction flags, handle and identity, and the directory trade and leftover-runs stop. Tests
 * call it before each run so that several runs behave as if each had a new process.
 */
#include "tests/unit/run_reset.h"

#include "child/child_command_line.h"
#include "child/console_cleanup.h"
#include "child/extraction_directory_hold.h"
#include "child/leftover_runs.h"
#include "launcher/run_state.h"
#include "paths/program_path_internal.h"
#include "paths/spec_expansion.h"
#include "payload/extraction_internal.h"
#include "platform/fake/fake_os.h"

void reset_launcher_state(void) {
    fake_os_reset();
    forget_program_paths();
    // With false, the program placeholders are taken from argv[0] again instead of from the module
    // path.
    expand_program_from_module_path(false);
    forget_created_directories();
    // Emptying the first unit marks each path buffer as unset.
    extraction_directory[0] = 0;
    main_module_path[0] = 0;
    own_module_path[0] = 0;
    child_command_line[0] = 0;
    child_process_handle.store(nullptr);
    extraction_started.store(false);
    extraction_directory_made_new = false;
    extraction_directory_handle.store(OS_INVALID_HANDLE);
    extraction_directory_identity = os_file_identity{};
    forget_extraction_directory_trade();
    forget_leftover_runs_stop();
}

// Child process launch and wait. Operating-system independent.
#include "child/child_launch.h"

#include "child/child_command_line.h"
#include "child/console_cleanup.h"
#include "child/leftover_runs.h"
#include "launcher/directory_spec.h"
#include "launcher/failure.h"
#include "launcher/run_state.h"
#include "platform/os.h"

// The application's own program, started from where it was unpacked, in a job that ends it
// with the launcher.
static bool start_program(const os_handle standard_handles[3], const wchar_t* directory, os_handle* process) {
    wchar_t* command_line = build_command_line_for(main_module_path);
    return os_start_program_in_job(main_module_path, command_line, standard_handles, directory, process);
}

uint32_t launch_child_and_wait(void) {
    bool program = stored_main_is_program();
    if (!program) fill_own_module_path();
    os_handle standard_handles[3];
    os_get_standard_handles(standard_handles);
    // The run holds its directory in a way that lets the child make it its current directory.
    const wchar_t* directory = stored_start_in_app() ? extraction_directory : nullptr;
    os_handle process = nullptr;
    bool started = program ? start_program(standard_handles, directory, &process)
                           : os_create_process(own_module_path, build_child_command_line(), standard_handles,
                                               directory, &process);
    if (!started) {
        uint32_t error = os_last_error();
        // A program the system will not start (one for x86 where the system has no 32-bit part,
        // one that asks for elevation) would leave its unpacked folder at every start: it goes
        // before the run ends, with the same message.
        if (program) {
            cleanup_child_and_directory();
            release_extraction_directory();
        }
        fail_with_system_error("Error, couldn't launch child", error);
    }
    // The console event thread gets a handle of its own: it may close it at any time, while
    // this thread still waits on and reads the exit code through the original.
    child_process_handle.store(os_duplicate_handle(process));

    uint32_t exit_code = 0;
    if (process != nullptr) {
        os_wait_for_process(process, OS_INFINITE);
        stop_removing_leftover_runs();
        if (!os_get_exit_code(process, &exit_code)) exit_code = 1;
        os_close_handle(process);
        os_handle duplicate = child_process_handle.exchange(nullptr);
        if (duplicate != nullptr) os_close_handle(duplicate);
    }
    cleanup_child_and_directory();
    release_extraction_directory();
    return exit_code;
}

// Child process launch and wait. Operating-system independent.
#include "child/child_launch.h"

#include "child/child_command_line.h"
#include "child/console_cleanup.h"
#include "launcher/failure.h"
#include "platform/os.h"

uint32_t launch_child_and_wait(void) {
    fill_own_module_path();
    os_handle standard_handles[3];
    os_get_standard_handles(standard_handles);
    wchar_t* command_line = build_child_command_line();
    os_handle process = nullptr;
    if (!os_create_process(own_module_path, command_line, standard_handles, &process)) {
        fail_with_system_error("Error, couldn't launch child", os_last_error());
    }
    // The console event thread gets a handle of its own: it may close it at any time, while
    // this thread still waits on and reads the exit code through the original.
    child_process_handle.store(os_duplicate_handle(process));

    uint32_t exit_code = 0;
    if (process != nullptr) {
        os_wait_for_process(process, OS_INFINITE);
        if (!os_get_exit_code(process, &exit_code)) exit_code = 1;
        os_close_handle(process);
        os_handle duplicate = child_process_handle.exchange(nullptr);
        if (duplicate != nullptr) os_close_handle(duplicate);
    }
    cleanup_child_and_directory();
    release_extraction_directory();
    return exit_code;
}

// Console control events and cleanup. Operating-system independent.
#include "child/console_cleanup.h"

#include <wchar.h>

#include "launcher/run_state.h"

std::atomic<os_handle> child_process_handle{nullptr};
std::atomic<bool> extraction_started{false};

enum {
    CHILD_GRACE_MS = 5000,
    REMOVAL_RETRIES = 20,
    REMOVAL_PAUSE_MS = 100,
};

int console_control_handler(uint32_t event) {
    switch (event) {
    case 0:  // CTRL_C_EVENT
    case 1:  // CTRL_BREAK_EVENT
    case 2:  // CTRL_CLOSE_EVENT
    case 5:  // CTRL_LOGOFF_EVENT
    case 6:  // CTRL_SHUTDOWN_EVENT
        cleanup_child_and_directory();
        break;
    default:
        break;
    }
    // The default handler that comes next ends the process; the launcher never does it here.
    return 0;
}

// The removal list: one name followed by two NUL units, as the shell's file operation wants.
// Each removal has a list of its own on its own stack: the console event thread and the main
// thread may remove at the same time.
static void remove_extraction_directory(void) {
    wchar_t removal_list[PATH_CAPACITY + 1];
    size_t length = wcslen(extraction_directory);
    wmemcpy(removal_list, extraction_directory, length);
    removal_list[length] = 0;
    removal_list[length + 1] = 0;
    os_remove_directory_tree(removal_list);
}

static bool extraction_directory_exists(void) {
    uint32_t attributes = os_get_file_attributes(extraction_directory);
    return attributes != OS_INVALID_FILE_ATTRIBUTES &&
           (attributes & OS_FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void cleanup_child_and_directory(void) {
    // Taking the handle out of the slot makes this thread its only user: nobody else waits on
    // it, ends the child through it or closes it.
    os_handle child = child_process_handle.exchange(nullptr);
    if (child != nullptr) {
        if (os_wait_for_process(child, CHILD_GRACE_MS) != OS_WAIT_OBJECT_0) {
            os_terminate_process(child, 0);
        }
        os_close_handle(child);
    }
    if (!extraction_started.load()) return;
    // A file held open by another process keeps the directory; such locks are often brief.
    remove_extraction_directory();
    for (int retry = 0; retry < REMOVAL_RETRIES; ++retry) {
        if (!extraction_directory_exists()) return;
        os_sleep(REMOVAL_PAUSE_MS);
        remove_extraction_directory();
    }
}

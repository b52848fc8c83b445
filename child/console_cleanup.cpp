// Console control events and cleanup. Operating-system independent.
#include "child/console_cleanup.h"

#include "cache/cache_stamp_name.h"
#include "child/extraction_directory_hold.h"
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

void release_extraction_directory(void) { release_extraction_directory_holds(); }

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
    // Only the directory this run made, checked to be the one it has held since: never another
    // that stands at its name now, never through a link. The handle stays open until the
    // process ends (the other thread may be removing through it too); the directory goes with it.
    extraction_directory_for_removal directory = take_extraction_directory_for_removal();
    if (directory.handle == OS_INVALID_HANDLE) return;
    // A process that outlives the application in its folder keeps the folder whole, with the
    // mark that proves it this launcher's: a later start removes it once that process has
    // ended (child/leftover_runs.h). The exit is not held up.
    if (!directory.deletable) return;
    // A file held open by another process keeps the directory; such locks are often brief. The
    // mark goes last, so that what a removal cut short leaves can still be proven ours.
    if (os_remove_tree_held(directory.handle, CACHE_STAMP_NAME)) return;
    for (int retry = 0; retry < REMOVAL_RETRIES; ++retry) {
        os_sleep(REMOVAL_PAUSE_MS);
        if (os_remove_tree_held(directory.handle, CACHE_STAMP_NAME)) return;
    }
}

// The trade between the two holds of the extraction directory. Operating-system independent.
#include "child/start_folder_hold.h"

#include <atomic>

#include "launcher/run_state.h"
#include "platform/os.h"

static std::atomic<os_handle> plain_hold{OS_INVALID_HANDLE};
static os_file_identity held_identity;

static bool same_directory(const os_file_identity* a, const os_file_identity* b) {
    return a->volume == b->volume && a->index == b->index;
}

// Opens the extraction directory again and keeps the handle when it is the directory held
// before; otherwise closes it and returns OS_INVALID_HANDLE.
static os_handle open_same_directory(bool for_deletion) {
    os_handle held = os_open_directory_held(extraction_directory, for_deletion);
    if (held == OS_INVALID_HANDLE) return held;
    os_file_identity identity;
    if (!os_get_file_identity(held, &identity) || !same_directory(&identity, &held_identity)) {
        os_close_handle(held);
        return OS_INVALID_HANDLE;
    }
    return held;
}

bool hold_extraction_directory_plainly(void) {
    os_handle for_deletion = extraction_directory_handle.exchange(OS_INVALID_HANDLE);
    if (for_deletion == OS_INVALID_HANDLE) return true;
    if (!os_get_file_identity(for_deletion, &held_identity)) {
        extraction_directory_handle.store(for_deletion);
        return false;
    }
    os_close_handle(for_deletion);
    os_handle plain = open_same_directory(false);
    if (plain == OS_INVALID_HANDLE) return false;
    plain_hold.store(plain);
    return true;
}

void hold_extraction_directory_for_deletion_again(void) {
    enum { ATTEMPTS = 100, PAUSE_MS = 20 };
    os_handle plain = plain_hold.exchange(OS_INVALID_HANDLE);
    if (plain == OS_INVALID_HANDLE) return;
    os_close_handle(plain);
    // The child's handle of its current directory may outlive the moment it is seen to end.
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (attempt > 0) os_sleep(PAUSE_MS);
        os_handle held = open_same_directory(true);
        if (held != OS_INVALID_HANDLE) {
            extraction_directory_handle.store(held);
            return;
        }
        if (os_last_error() != OS_ERROR_SHARING_VIOLATION) return;
    }
}

// The hold of the extraction directory and its trade for removal. Operating-system independent.
#include "child/extraction_directory_hold.h"

#include <atomic>

#include "launcher/run_state.h"
#include "platform/os.h"

// The trade is made once: 0 not yet, 1 under way on one thread, 2 done.
static std::atomic<int> trade_state{0};
static std::atomic<os_handle> removal_handle{OS_INVALID_HANDLE};
static std::atomic<bool> removal_deletable{false};

static bool same_directory(const os_file_identity* a, const os_file_identity* b) {
    return a->volume == b->volume && a->index == b->index;
}

enum { ERROR_FILE_NOT_FOUND_ = 2, ERROR_PATH_NOT_FOUND_ = 3 };

// Opens the extraction directory again and keeps the handle when it is the directory made by
// this run; otherwise closes it and returns OS_INVALID_HANDLE. *another_one tells a directory
// that is not this run's, or none at all, from an open that failed.
static os_handle open_same_directory(bool for_deletion, bool* another_one) {
    *another_one = false;
    os_handle held = os_open_directory_held(extraction_directory, for_deletion);
    if (held == OS_INVALID_HANDLE) {
        uint32_t error = os_last_error();
        *another_one = error == ERROR_FILE_NOT_FOUND_ || error == ERROR_PATH_NOT_FOUND_;
        return held;
    }
    os_file_identity identity;
    bool asked = os_get_file_identity(held, &identity);
    if (!asked || !same_directory(&identity, &extraction_directory_identity)) {
        *another_one = asked;
        os_close_handle(held);
        return OS_INVALID_HANDLE;
    }
    return held;
}

// False when the run holds no directory yet: the trade is left to a later cleanup.
static bool trade(void) {
    // A process the application started may hold the directory for a moment after it is seen to
    // end: the system closes its handles after signalling the end (wine does); a scanner may
    // refuse an open for a moment. One that lives on in it is not waited for: the exit is not
    // held up by it.
    enum { ATTEMPTS = 25, PAUSE_MS = 20 };
    os_handle plain = extraction_directory_handle.exchange(OS_INVALID_HANDLE);
    if (plain == OS_INVALID_HANDLE) return false;
    os_close_handle(plain);
    bool another_one = false;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (attempt > 0) os_sleep(PAUSE_MS);
        os_handle deletable = open_same_directory(true, &another_one);
        if (deletable != OS_INVALID_HANDLE) {
            removal_deletable.store(true);
            removal_handle.store(deletable);
            return true;
        }
        if (another_one) return true;
    }
    // Still in use: hold it plainly again, so that what it holds can go and the rest is kept
    // from being swapped until the process ends.
    removal_handle.store(open_same_directory(false, &another_one));
    return true;
}

extraction_directory_for_removal take_extraction_directory_for_removal(void) {
    int expected = 0;
    if (trade_state.compare_exchange_strong(expected, 1)) {
        trade_state.store(trade() ? 2 : 0);
    } else {
        // The other thread is trading: its result is this thread's too.
        while (trade_state.load() == 1) os_sleep(1);
    }
    return {removal_handle.load(), removal_deletable.load()};
}

void forget_extraction_directory_trade(void) {
    trade_state.store(0);
    removal_handle.store(OS_INVALID_HANDLE);
    removal_deletable.store(false);
}

void release_extraction_directory_holds(void) {
    os_handle plain = extraction_directory_handle.exchange(OS_INVALID_HANDLE);
    if (plain != OS_INVALID_HANDLE) os_close_handle(plain);
    os_handle removal = removal_handle.exchange(OS_INVALID_HANDLE);
    if (removal != OS_INVALID_HANDLE) os_close_handle(removal);
}

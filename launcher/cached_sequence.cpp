// The cached run: every step of both roles, in order, for a directory spec that names the same
// directory on every start. Operating-system independent.
//
// The parent unpacks only when the directory is not complete (cache_stamp.h), and then into a
// fresh sibling that becomes the directory in one rename, so that no start ever sees a
// directory half written under the final name. The directory is never removed at the end; the
// console control handler removes only an unfinished sibling. With the spec of --cache, the
// parent also removes the application's versions beyond the newest two (old_versions.h). The
// child's steps are those of every run.
#include "launcher/cached_sequence.h"

#include <atomic>

#include "child/child_launch.h"
#include "child/console_cleanup.h"
#include "launcher/cache_siblings.h"
#include "launcher/directory_location.h"
#include "launcher/directory_spec.h"
#include "launcher/failure.h"
#include "launcher/old_versions.h"
#include "launcher/parent_check.h"
#include "launcher/parent_environment.h"
#include "launcher/run_state.h"
#include "paths/bounded_text.h"
#include "paths/program_path.h"
#include "paths/spec_expansion.h"
#include "payload/cache_stamp.h"
#include "payload/extraction.h"
#include "payload/payload_block.h"
#include "payload/payload_reader.h"
#include "platform/os.h"

// The directory being filled beside the final one. Its path is complete before the filling
// starts and does not change afterwards.
static wchar_t sibling_directory[PATH_CAPACITY];

// Who owns the sibling. The main thread fills it (filling) until it claims it for the rename
// (placing). A console event during the filling takes it over (stopping): the main thread, at
// its next step, stops for good (stopped), and only then does the event thread remove the
// sibling. Removing it while the main thread still writes would race with that writing: the
// main thread could re-create parts of it, or move it into place half removed.
enum SiblingState { SIBLING_NONE, SIBLING_FILLING, SIBLING_PLACING, SIBLING_STOPPING, SIBLING_STOPPED };
static std::atomic<int> sibling_state{SIBLING_NONE};

enum { STOP_POLL_MS = 10 };
// Where an incomplete directory is moved before it is removed.
static wchar_t aside_directory[PATH_CAPACITY];

static bool same_name(const wchar_t* name, size_t length, const wchar_t* upper) {
    if (wcslen(upper) != length) return false;
    for (size_t i = 0; i < length; ++i) {
        wchar_t c = name[i] >= L'a' && name[i] <= L'z' ? (wchar_t)(name[i] - 32) : name[i];
        if (c != upper[i]) return false;
    }
    return true;
}

bool spec_is_cached(const wchar_t* spec) {
    for (const wchar_t* open = wcschr(spec, L'{'); open != nullptr; open = wcschr(open + 1, L'{')) {
        const wchar_t* close = wcschr(open + 1, L'}');
        if (close == nullptr) break;
        size_t length = (size_t)(close - open - 1);
        if (same_name(open + 1, length, L"PID") || same_name(open + 1, length, L"TIME") ||
            same_name(open + 1, length, L"TIME_US") || same_name(open + 1, length, L"RANDOM")) {
            return false;
        }
    }
    return true;
}

// On the console event thread: takes the sibling over when it is being filled, waits until the
// main thread has stopped, and removes it.
static void remove_unfinished_sibling(void) {
    int filling = SIBLING_FILLING;
    if (!sibling_state.compare_exchange_strong(filling, SIBLING_STOPPING)) return;
    while (sibling_state.load() != SIBLING_STOPPED) os_sleep(STOP_POLL_MS);
    remove_tree(sibling_directory);
}

// On the main thread, between two steps of the filling: when a console event has taken the
// sibling over, this thread touches nothing more. The default handler that runs after the
// event thread's removal ends the process.
static void stop_if_taken_over(void) {
    if (sibling_state.load() != SIBLING_STOPPING) return;
    sibling_state.store(SIBLING_STOPPED);
    for (;;) os_sleep(OS_INFINITE);
}

static int cached_console_control_handler(uint32_t event) {
    switch (event) {
    case 0:  // CTRL_C_EVENT
    case 1:  // CTRL_BREAK_EVENT
    case 2:  // CTRL_CLOSE_EVENT
    case 5:  // CTRL_LOGOFF_EVENT
    case 6:  // CTRL_SHUTDOWN_EVENT
        // The extraction-started flag is never set in a cached run: this waits for the child
        // and removes nothing.
        cleanup_child_and_directory();
        remove_unfinished_sibling();
        break;
    default:
        break;
    }
    // The default handler that comes next ends the process; the launcher never does it here.
    return 0;
}

// Unpacks the whole payload into `sibling_directory`, stamp last. The entry loop writes below
// extraction_directory, which holds the sibling meanwhile.
static void fill_sibling(const wchar_t* final_directory) {
    copy_wide_bounded(extraction_directory, sibling_directory, PATH_CAPACITY);
    open_payload_reader();
    sibling_state.store(SIBLING_FILLING);
    // The sibling becomes the cached directory: private to the user from its creation, so
    // that nobody else can place a library in it at any moment. Its parents are ordinary
    // folders. Entering the sibling into the list of created directories (its creation there
    // finds it existing) spares the entry loop a creation attempt per top-level file.
    create_parent_directories(sibling_directory);
    if (!os_create_private_directory(sibling_directory)) {
        uint32_t error = os_last_error();
        fail_with_system_error("Error, couldn't unpack file to target path.", error);
    }
    create_directory_cached(sibling_directory);
    stamp_begin(stored_payload_id());
    while (read_entry_name()) {
        stop_if_taken_over();
        build_entry_path();
        write_entry_file();
        stamp_add_entry(entry_name, entry_size);
    }
    close_payload_reader();
    stop_if_taken_over();
    stamp_write(sibling_directory);
    copy_wide_bounded(extraction_directory, final_directory, PATH_CAPACITY);
}

// A complete directory that another account owns could hold anything that account put there:
// the run ends rather than load from it.
static void use_only_when_ours(const wchar_t* directory) {
    if (!os_owned_by_current_user(directory)) fail_foreign_directory(directory);
}

// Moves the filled sibling into place. When another start got there first with a complete
// directory, ours goes and theirs is used. An incomplete directory in the way (a damaged
// cache, or one that is not ours) is moved aside and removed, and the rename is tried once
// more.
static void move_sibling_into_place(void) {
    if (os_move_directory(sibling_directory, extraction_directory)) return;
    if (stamp_says_complete(extraction_directory, stored_payload_id())) {
        remove_tree(sibling_directory);
        use_only_when_ours(extraction_directory);
        return;
    }
    if (directory_exists(extraction_directory)) {
        name_beside(aside_directory, extraction_directory, L".old-");
        if (os_move_directory(extraction_directory, aside_directory)) remove_tree(aside_directory);
    }
    if (os_move_directory(sibling_directory, extraction_directory)) return;
    uint32_t error = os_last_error();
    // A start that won the race meanwhile.
    if (stamp_says_complete(extraction_directory, stored_payload_id())) {
        remove_tree(sibling_directory);
        use_only_when_ours(extraction_directory);
        return;
    }
    fail_with_system_error("Error, couldn't unpack file to target path.", error);
}

static int run_cached_child(int argc, wchar_t** argv) {
    locate_payload_block();
    if (!payload_block_has_magic()) fail_missing_header();
    open_payload_reader();
    if (!read_entry_name()) fail_decode();
    build_entry_path();
    return enter_main_module(argc, argv);
}

int cached_launcher_main(const wchar_t* spec) {
    int argc = os_argument_count();
    wchar_t** argv = os_argument_vector();
    os_remove_current_directory_from_library_search();

    static wchar_t scratch[PARENT_IMAGE_PATH_CAPACITY];
    bool is_child = check_parent_instance(scratch);
    if (!is_child) prepare_parent_environment(scratch);

    if (!expand_spec(extraction_directory, spec, PATH_CAPACITY)) fail_expand_spec(spec);
    make_full_path(extraction_directory, PATH_CAPACITY);
    refuse_directory_outside_location(spec, extraction_directory);
    if (is_child) return run_cached_child(argc, argv);

    name_beside(sibling_directory, extraction_directory, L".new-");
    if (!os_set_console_control_handler(cached_console_control_handler)) {
        fail_with_message("Error, failed to register signal handler.");
    }

    locate_payload_block();
    if (!payload_block_has_magic()) fail_missing_header();
    if (stamp_says_complete(extraction_directory, stored_payload_id())) {
        use_only_when_ours(extraction_directory);
    } else {
        static wchar_t final_directory[PATH_CAPACITY];
        copy_wide_bounded(final_directory, extraction_directory, PATH_CAPACITY);
        fill_sibling(final_directory);
        // From here on the sibling is complete and the rename is this thread's: an event
        // removes nothing. One that came just before has taken the sibling over.
        int filling = SIBLING_FILLING;
        if (!sibling_state.compare_exchange_strong(filling, SIBLING_PLACING)) stop_if_taken_over();
        move_sibling_into_place();
    }
    // Old versions are renamed aside before the child starts (a few renames; an application
    // with no old versions pays one listing of the folder) and removed after it ends: their
    // removal takes as long as their files, and the application's start does not wait for it.
    bool keeps_newest = spec_keeps_newest_versions(spec, stored_payload_id());
    if (keeps_newest) set_aside_old_versions(extraction_directory);

    publish_child_environment(argc, argv);
    int exit_code = (int)launch_child_and_wait();
    if (keeps_newest) remove_set_aside_versions();
    return exit_code;
}

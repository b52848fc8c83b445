// The cached run: every step, in order, for a directory spec that names the same directory on
// every start. Operating-system independent.
//
// One process: nothing is removed at the end, so no parent has to outlive the application. The
// launcher unpacks only when the directory is not complete (cache_stamp.h), and then into a
// fresh sibling that becomes the directory in one rename, so that no start ever sees a
// directory half written under the final name. It then loads the main module from the
// directory in its own process and returns what run_code returns. The directory is opened once
// and checked on that handle (no link, owned by the user, writable by nobody else), and the
// handle stays open without delete sharing until the process ends: nobody can rename or
// replace it between the check and the load, and other starts can tell that it is in use.
// Whatever has to be removed (siblings of starts that died, directories moved aside, old
// versions) is removed by a thread of its own at the lowest priority, which neither delays the
// application's start nor keeps the process alive after run_code.
#include "launcher/cached_sequence.h"

#include <stdlib.h>

#include <atomic>

#include "cache/cache_siblings.h"
#include "child/child_launch.h"
#include "child/console_cleanup.h"
#include "cache/directory_location.h"
#include "cache/leftover_copy.h"
#include "launcher/directory_spec.h"
#include "launcher/failure.h"
#include "cache/old_versions.h"
#include "launcher/parent_check.h"
#include "launcher/parent_environment.h"
#include "launcher/run_state.h"
#include "paths/bounded_text.h"
#include "paths/environment.h"
#include "paths/program_path.h"
#include "paths/spec_expansion.h"
#include "cache/cache_content_check.h"
#include "cache/cache_stamp.h"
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
// The sibling, held open for deletion from its creation until it is in place (a start that
// finds it cannot take it for the leftover of a start that died), then the cached directory
// itself, held without delete sharing until the process ends.
static os_handle sibling_handle = OS_INVALID_HANDLE;
static os_handle held_directory = OS_INVALID_HANDLE;
// The folder that holds the directory and its siblings, held for as long.
static os_handle held_folder = OS_INVALID_HANDLE;
// The main module's name: the first entry of the payload, or of the stamp on a later start.
static wchar_t main_module_name[STAMP_FIRST_ENTRY_CAPACITY];
// What the thread beside the application removes: copies of the paths it needs, made before
// it starts, and whether the folder holds versions of --cache.
static wchar_t background_directory[PATH_CAPACITY];
// What this start moved aside, held open for deletion since it was proven a start's.
static os_handle background_aside = OS_INVALID_HANDLE;
static bool background_keeps_newest;
// The launcher's module path, the identity that tells this application's versions apart.
static wchar_t background_identity[PATH_CAPACITY];
// The argument vector run_code gets: the runtime's own, argv[0] the launcher's module path.
static wchar_t** application_argv;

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
    // The sibling is ours: it goes through the handle held since its creation.
    os_handle held = sibling_handle;
    sibling_handle = OS_INVALID_HANDLE;
    if (held == OS_INVALID_HANDLE) return;
    remove_held_tree(held);
    os_close_handle(held);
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
        remove_unfinished_sibling();
        break;
    default:
        break;
    }
    // The default handler that comes next ends the process; the launcher never does it here.
    return 0;
}

// At the exit of a first start that fails after making its sibling (every failure but the
// silent abort goes through exit): the sibling goes with it. A start that died without exit
// leaves it to a later start (remove_dead_siblings).
static void remove_sibling_at_exit(void) {
    int state = sibling_state.load();
    if (state != SIBLING_FILLING && state != SIBLING_PLACING) return;
    sibling_state.store(SIBLING_NONE);
    os_handle held = sibling_handle;
    sibling_handle = OS_INVALID_HANDLE;
    if (held == OS_INVALID_HANDLE) return;
    remove_held_tree(held);
    os_close_handle(held);
}

// A complete directory is used only when nobody else could have placed a library in it. On a
// volume without access lists (FAT32, exFAT) every local account can change every file, the
// launcher's own included when it lies there too: such a cache is used only when it lies on
// the launcher's own volume, where refusing it would protect nothing that the launcher file
// itself does not already expose.
static void use_only_when_private(os_handle directory, const os_file_identity* identity, const wchar_t* path) {
    switch (os_directory_privacy(directory)) {
    case OS_PRIVATE:
        return;
    case OS_NO_ACCESS_LISTS:
        if (identity->volume != 0 && identity->volume == launcher_volume()) return;
        fail_shared_directory(path);
    case OS_WRITABLE_BY_OTHERS:
        fail_shared_directory(path);
    default:
        fail_foreign_directory(path);
    }
}

// Opens the folder that holds the directory and its siblings, refuses it when it is a link
// (everything below would lie elsewhere), and holds it for the rest of the run so that it
// cannot be renamed or replaced. A folder that cannot be opened is left to the steps that
// need it, which report it.
static void hold_folder(const wchar_t* directory) {
    static wchar_t folder[PATH_CAPACITY];
    copy_wide_bounded(folder, directory, PATH_CAPACITY);
    wchar_t* last_separator = wcsrchr(folder, L'\\');
    if (last_separator == nullptr || held_folder != OS_INVALID_HANDLE) return;
    *last_separator = 0;
    // A drive's root is no folder of ours.
    if (wcslen(folder) <= 2) return;
    os_handle held = os_open_directory_held(folder, false);
    if (held == OS_INVALID_HANDLE) return;
    os_file_identity identity;
    if (os_get_file_identity(held, &identity) && is_link(folder, &identity)) fail_linked_directory(directory);
    held_folder = held;
}

enum Found { FOUND_NOTHING, FOUND_INCOMPLETE, FOUND_COMPLETE };

// A directory whose files differ from the payload is one no start may use any more: its stamp
// is spoiled first, so that every start, this one's repair included, takes it for incomplete.
// Only when this start can take it for deletion, though: another start that runs from it
// holds it, and keeps its stamp; this start's repair then cannot place its sibling and says so.
static void spoil_unless_in_use(const wchar_t* directory) {
    os_handle taken = os_open_directory_held(directory, true);
    if (taken == OS_INVALID_HANDLE) return;
    stamp_spoil(taken);
    os_close_handle(taken);
}

// Looks at what stands at `directory`, on a handle: a complete directory for this payload,
// private to the user, is held for the rest of the run (and the main module's name taken from
// its stamp); anything else is let go. A complete directory that is not private ends the run.
static int hold_if_complete(const wchar_t* directory) {
    enum { SHARING_RETRIES = 20, SHARING_PAUSE_MS = 10 };
    os_handle held = os_open_directory_held(directory, false);
    // A start that has just renamed its sibling into place holds it for deletion until it
    // takes its ordinary hold a moment later; one that is reading it for a repair holds it so
    // just as briefly.
    for (int retry = 0; held == OS_INVALID_HANDLE && os_last_error() == OS_ERROR_SHARING_VIOLATION &&
                        retry < SHARING_RETRIES;
         ++retry) {
        os_sleep(SHARING_PAUSE_MS);
        held = os_open_directory_held(directory, false);
    }
    if (held == OS_INVALID_HANDLE) {
        uint32_t error = os_last_error();
        return error == 2 || error == 3 ? FOUND_NOTHING : FOUND_INCOMPLETE;  // not found, path not found
    }
    os_file_identity identity;
    // A link is never used, whatever it points to: it is moved aside and removed as a link.
    if (!os_get_file_identity(held, &identity) || is_link(directory, &identity) ||
        (identity.attributes & OS_FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        !stamp_says_complete(directory, stored_payload_id())) {
        os_close_handle(held);
        return FOUND_INCOMPLETE;
    }
    use_only_when_private(held, &identity, directory);
    copy_wide_bounded(main_module_name, stamp_first_entry(), STAMP_FIRST_ENTRY_CAPACITY);
    // Written before the system last started and not found on the disk since: compared once.
    if (stamp_needs_content_check()) {
        switch (cache_content_matches_payload(directory)) {
        case CONTENT_SAME:
            stamp_mark_on_disk(held);
            break;
        case CONTENT_IN_USE:
            // A file another start holds open without sharing it: no difference, and no proof
            // either. Used as it is; a later start compares again.
            break;
        default:
            os_close_handle(held);
            main_module_name[0] = 0;
            spoil_unless_in_use(directory);
            return FOUND_INCOMPLETE;
        }
    }
    held_directory = held;
    return FOUND_COMPLETE;
}

// Ends a first start that cannot go on, its sibling removed first.
[[noreturn]] static void fail_placing(uint32_t error) {
    remove_sibling_at_exit();
    fail_with_system_error("Error, couldn't unpack file to target path.", error);
}

// Makes the sibling new and private to the user from its creation, so that nobody else can
// place a library in it at any moment, holds it for deletion (from then on a start that lists
// it sees a live start's sibling), and marks it as made by a start before anything else goes
// in: a start that dies from here on leaves a directory that a later start can prove its own
// and remove. Until the mark is there, every other start leaves it alone; one that looks at it
// in the moment before the hold holds it as briefly, and the hold is tried again.
static void make_sibling(void) {
    enum { ATTEMPTS = 20, PAUSE_MS = 10 };
    if (!os_create_private_directory(sibling_directory)) {
        uint32_t error = os_last_error();
        fail_with_system_error("Error, couldn't unpack file to target path.", error);
    }
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (attempt > 0) os_sleep(PAUSE_MS);
        sibling_handle = os_open_directory_held(sibling_directory, true);
        if (sibling_handle != OS_INVALID_HANDLE) break;
        uint32_t error = os_last_error();
        if (error != OS_ERROR_SHARING_VIOLATION || attempt == ATTEMPTS - 1) {
            // Empty and unmarked: taken back, or it would stay for good.
            os_remove_empty_directory(sibling_directory);
            fail_with_system_error("Error, couldn't unpack file to target path.", error);
        }
    }
    os_file_identity identity;
    if (!os_get_file_identity(sibling_handle, &identity) || is_link(sibling_directory, &identity)) {
        uint32_t error = os_last_error();
        os_close_handle(sibling_handle);
        sibling_handle = OS_INVALID_HANDLE;
        os_remove_empty_directory(sibling_directory);
        fail_with_system_error("Error, couldn't unpack file to target path.", error);
    }
    // From here on, a failure or an event removes the sibling through its handle.
    sibling_state.store(SIBLING_FILLING);
    stamp_write_making_mark(sibling_handle, sibling_directory);
}

// Unpacks the whole payload into `sibling_directory`, stamp last. The entry loop writes below
// extraction_directory, which holds the sibling meanwhile.
static void fill_sibling(const wchar_t* final_directory) {
    open_payload_reader();
    // The folders above are ordinary ones; the one that holds the siblings is checked.
    create_parent_directories(sibling_directory);
    hold_folder(final_directory);
    make_sibling();
    copy_wide_bounded(extraction_directory, sibling_directory, PATH_CAPACITY);
    // Entering the sibling into the list of created directories (its creation there finds it
    // existing) spares the entry loop a creation attempt per top-level file.
    create_directory_cached(sibling_directory);
    stamp_begin(stored_payload_id(), get_program_path(false));
    while (read_entry_name()) {
        stop_if_taken_over();
        build_entry_path();
        if (main_module_name[0] == 0) copy_wide_bounded(main_module_name, entry_name, STAMP_FIRST_ENTRY_CAPACITY);
        write_entry_file();
        stamp_add_entry(entry_name, entry_size);
    }
    close_payload_reader();
    stop_if_taken_over();
    if (main_module_name[0] == 0) fail_placing(0);
    stamp_write(sibling_handle, sibling_directory);
    copy_wide_bounded(extraction_directory, final_directory, PATH_CAPACITY);
}

// Renames the held sibling to the final name. On success the sibling's handle, which holds it
// for deletion, gives way to the ordinary hold of the placed directory, which is checked to be
// the same directory.
static bool place_sibling(void) {
    if (!os_rename_held(sibling_handle, extraction_directory)) return false;
    os_file_identity placed;
    bool known = os_get_file_identity(sibling_handle, &placed);
    os_close_handle(sibling_handle);
    sibling_handle = OS_INVALID_HANDLE;
    // The sibling is in place: nothing of it is removed any more, whatever follows.
    sibling_state.store(SIBLING_NONE);
    os_handle held = os_open_directory_held(extraction_directory, false);
    os_file_identity identity;
    if (held == OS_INVALID_HANDLE || !known || !os_get_file_identity(held, &identity) ||
        identity.volume != placed.volume || identity.index != placed.index) {
        // Replaced in the moment between: what stands there now is checked as at a later start.
        if (held != OS_INVALID_HANDLE) os_close_handle(held);
        if (hold_if_complete(extraction_directory) == FOUND_COMPLETE) return true;
        fail_with_system_error("Error, couldn't unpack file to target path.", os_last_error());
    }
    use_only_when_private(held, &identity, extraction_directory);
    held_directory = held;
    return true;
}

// Ends the run when the directory a start made at `directory` holds another executable's
// application: its stamp names another launcher file (letter case aside). Two applications
// whose specs name one directory would otherwise replace each other's at every start, the
// files one keeps there with it. A stamp without a name (an earlier launcher's, the mark of
// making) is this application's to replace.
static void refuse_another_applications(const wchar_t* directory) {
    static wchar_t other[PATH_CAPACITY];
    if (!stamp_whole_for_another_launcher(directory, get_program_path(false))) return;
    if (stamp_read_identity(directory, other, PATH_CAPACITY)) fail_other_application(directory, other);
}

// Ends the run when what stands at the final name is not a directory a start made (a link, a
// file, a folder of the user's) or holds another executable's application. Nothing of it is
// moved or removed. What cannot be opened (gone, or held for deletion by a start placing its
// own) is left to the steps that follow.
static void refuse_what_is_not_ours(const wchar_t* directory) {
    os_handle found = os_open_directory_held(directory, false);
    if (found == OS_INVALID_HANDLE) {
        uint32_t error = os_last_error();
        if (error == 2 || error == 3 || error == OS_ERROR_SHARING_VIOLATION) return;
        fail_not_made_here(directory);
    }
    bool ours = made_by_a_start(found, directory);
    if (ours) refuse_another_applications(directory);
    os_close_handle(found);
    if (!ours) fail_not_made_here(directory);
}

// Moves what stands at the final name aside, on a handle opened for deletion, when it is a
// directory a start made; anything else ends the run. It is read once more right before
// (another start may have just placed a complete directory there, which stays). The handle
// stays open for the removal of what was moved aside, which the thread beside the application
// does. False when it stays: a complete directory, or one a live start holds.
static bool move_aside_what_is_in_the_way(void) {
    os_handle in_the_way = os_open_directory_held(extraction_directory, true);
    if (in_the_way == OS_INVALID_HANDLE) {
        refuse_what_is_not_ours(extraction_directory);
        return false;
    }
    if (!made_by_a_start(in_the_way, extraction_directory)) {
        os_close_handle(in_the_way);
        fail_not_made_here(extraction_directory);
    }
    if (stamp_says_complete(extraction_directory, stored_payload_id())) {
        os_close_handle(in_the_way);
        return false;
    }
    refuse_another_applications(extraction_directory);
    name_beside(aside_directory, extraction_directory, L".old-");
    if (!os_rename_held(in_the_way, aside_directory)) {
        os_close_handle(in_the_way);
        return false;
    }
    background_aside = in_the_way;
    return true;
}

// Moves the filled sibling into place. When another start got there first with a complete
// directory, ours goes and theirs is used. Anything else in the way (a damaged cache, a link,
// one that is not ours) is moved aside, and the rename is tried once more.
static void move_sibling_into_place(void) {
    if (place_sibling()) return;
    uint32_t error = os_last_error();
    if (hold_if_complete(extraction_directory) == FOUND_COMPLETE) {
        remove_sibling_at_exit();
        return;
    }
    move_aside_what_is_in_the_way();
    if (place_sibling()) return;
    error = os_last_error();
    // A start that won the race meanwhile.
    if (hold_if_complete(extraction_directory) == FOUND_COMPLETE) {
        remove_sibling_at_exit();
        return;
    }
    fail_placing(error);
}

// Whether the thread beside the application has removals left to make; set before it starts.
static std::atomic<bool> leftovers_pending{false};
// The variable that makes a copy of the launcher remove leftovers and nothing else.
static const wchar_t leftover_removal_variable[] = L"TARVOS_ONEFILE_CLEANUP";

// The launcher's own file as the start found it (volume and index), when it could ask.
static os_file_identity own_file;
static bool own_file_known;

// The identity of the file at the launcher's path now; false when it cannot be asked.
static bool identity_at_own_path(os_file_identity* identity) {
    os_handle file = os_open_for_final_path(get_program_path(false));
    if (file == OS_INVALID_HANDLE) return false;
    bool known = os_get_file_identity(file, identity);
    os_close_handle(file);
    return known;
}

// At the exit of a start whose thread beside the application has not finished (the application
// ended first, as a console tool does in milliseconds, or the thread could not be started):
// a copy of the launcher, detached and at the lowest priority, does the removals, so that
// nothing depends on how long the application runs and its exit code reaches the caller at
// once. Only when the folder shows something to remove: a copy costs a process, and keeps the
// executable in use while it works. And only when the launcher's path still names the file
// this process runs: after an update in place (the running file renamed, a new one written)
// it would run the new version, hidden; the next start does the removals then.
void leave_leftovers_to_a_copy(void) {
    if (!leftovers_pending.exchange(false)) return;
    if (background_aside == OS_INVALID_HANDLE && !leftovers_may_remain(background_directory, background_keeps_newest)) {
        return;
    }
    os_file_identity now;
    if (!own_file_known || !identity_at_own_path(&now) || now.volume != own_file.volume || now.index != own_file.index) {
        return;
    }
    // The directory as this start expanded it: the copy inherits the environment the
    // application leaves, whose TEMP may be another.
    static wchar_t value[LEFTOVER_COPY_VALUE_CAPACITY];
    if (!format_leftover_copy_value(value, os_get_current_process_id(), stored_payload_id(), background_directory)) {
        return;
    }
    os_start_detached_copy(leftover_removal_variable, value);
}

// The thread beside the application: removes what this start moved aside, the siblings that
// starts which died left, and, with the spec of --cache, the versions beyond the newest two.
static void remove_leftovers(void) {
    if (background_aside != OS_INVALID_HANDLE) {
        remove_held_tree(background_aside);
        os_close_handle(background_aside);
        background_aside = OS_INVALID_HANDLE;
    }
    if (background_keeps_newest) {
        set_aside_old_versions(background_directory, background_identity);
        remove_set_aside_versions();
    } else {
        remove_dead_siblings(background_directory);
    }
    leftovers_pending.store(false);
}

// The copy that a start left its leftovers to: the same removals, from what the folder's listing
// shows (what that start moved aside is a sibling no start holds once it has ended). The
// directories the ending start still held are waited for a while.
static int remove_leftovers_of_an_ended_start(const wchar_t* spec, const wchar_t* directory) {
    // The ended start lets go of its directories as it exits; a start that still holds one
    // after that is a new start, which keeps it.
    enum { PATIENCE_MS = 2000 };
    wait_for_holders(PATIENCE_MS);
    copy_wide_bounded(background_directory, directory, PATH_CAPACITY);
    background_keeps_newest = spec_keeps_newest_versions(spec, stored_payload_id());
    copy_wide_bounded(background_identity, get_program_path(false), PATH_CAPACITY);
    remove_leftovers();
    return 0;
}

// Sets the three variables the application reads in the process's block and in the C
// runtime's copy that libraries built against the same runtime share.
static void publish_application_environment(int argc, wchar_t** argv) {
    publish_child_environment(argc, argv);
    static const char* const names[] = {"TARVOS_ONEFILE_DIRECTORY", "TARVOS_ORIGINAL_ARGV0", "TARVOS_ONEFILE_PARENT"};
    static const wchar_t* const wide_names[] = {L"TARVOS_ONEFILE_DIRECTORY", L"TARVOS_ORIGINAL_ARGV0",
                                                L"TARVOS_ONEFILE_PARENT"};
    for (int i = 0; i < 3; ++i) {
        wchar_t* value = env_get(names[i]);
        if (value != nullptr) os_share_environment_variable(wide_names[i], value);
        free(value);
    }
}

// The runtime's argument vector with argv[0] replaced by the launcher's own module path, as a
// child instance's would begin; empty arguments stay as they are.
static wchar_t** application_arguments(int application_argc, int argc, wchar_t** argv) {
    application_argv = (wchar_t**)malloc(sizeof(wchar_t*) * ((size_t)application_argc + 1));
    if (application_argv == nullptr) fail_out_of_memory();
    application_argv[0] = (wchar_t*)get_program_path(false);
    for (int i = 1; i < argc; ++i) application_argv[i] = argv[i];
    application_argv[application_argc] = nullptr;
    return application_argv;
}

int cached_launcher_main(const wchar_t* spec) {
    // A process runs this once; starting from a clean state keeps it right when it runs again
    // in one test process.
    sibling_handle = held_directory = held_folder = OS_INVALID_HANDLE;
    free(application_argv);
    application_argv = nullptr;
    main_module_name[0] = 0;
    background_aside = OS_INVALID_HANDLE;
    sibling_state.store(SIBLING_NONE);
    leftovers_pending.store(false);
    wait_for_holders(0);
    // A copy that an ended start left its removals to is told so by a value it checks: its
    // payload, and the directory that start used. Whatever else the variable holds (set in a
    // user's environment, say) is ignored. Either way it goes, so that nothing started from here
    // inherits it.
    wchar_t* told = env_get("TARVOS_ONEFILE_CLEANUP");
    if (told != nullptr) {
        env_unset("TARVOS_ONEFILE_CLEANUP");
        static wchar_t expected[PATH_CAPACITY], directory[PATH_CAPACITY];
        bool copy = expand_spec(expected, spec, PATH_CAPACITY) &&
                    parse_leftover_copy_value(told, stored_payload_id(), expected, directory);
        free(told);
        if (copy) return remove_leftovers_of_an_ended_start(spec, directory);
    }
    int argc = os_argument_count();
    wchar_t** argv = os_argument_vector();
    os_remove_current_directory_from_library_search();

    // A copy of the executable that the application starts with its environment is recognised
    // as before and keeps the variables it inherited; it runs as any start otherwise.
    static wchar_t scratch[PARENT_IMAGE_PATH_CAPACITY];
    bool is_child = check_parent_instance(scratch);
    if (!is_child) prepare_parent_environment(scratch);

    if (!expand_spec(extraction_directory, spec, PATH_CAPACITY)) fail_expand_spec(spec);
    make_full_path(extraction_directory, PATH_CAPACITY);
    refuse_directory_outside_location(spec, extraction_directory);

    locate_payload_block();
    if (!payload_block_has_magic()) fail_missing_header();
    bool handler_registered = false;
    if (hold_if_complete(extraction_directory) == FOUND_COMPLETE) {
        hold_folder(extraction_directory);
    } else {
        // Before anything is unpacked: what stands at the final name and was not made by a
        // start stays whole, and the run says so.
        refuse_what_is_not_ours(extraction_directory);
        name_beside(sibling_directory, extraction_directory, L".new-");
        if (!os_set_console_control_handler(cached_console_control_handler)) {
            fail_with_message("Error, failed to register signal handler.");
        }
        handler_registered = true;
        atexit(remove_sibling_at_exit);
        static wchar_t final_directory[PATH_CAPACITY];
        copy_wide_bounded(final_directory, extraction_directory, PATH_CAPACITY);
        fill_sibling(final_directory);
        // From here on the sibling is complete and the rename is this thread's: an event
        // removes nothing. One that came just before has taken the sibling over.
        int filling = SIBLING_FILLING;
        if (!sibling_state.compare_exchange_strong(filling, SIBLING_PLACING)) stop_if_taken_over();
        move_sibling_into_place();
    }

    // The removals run beside the application; a thread that cannot be started leaves them to
    // a later start.
    copy_wide_bounded(background_directory, extraction_directory, PATH_CAPACITY);
    background_keeps_newest = spec_keeps_newest_versions(spec, stored_payload_id());
    copy_wide_bounded(background_identity, get_program_path(false), PATH_CAPACITY);
    own_file_known = identity_at_own_path(&own_file);
    static bool exit_handler_registered;
    if (!exit_handler_registered) atexit(leave_leftovers_to_a_copy);
    exit_handler_registered = true;
    leftovers_pending.store(true);
    os_start_background_work(remove_leftovers);

    if (!is_child) publish_application_environment(argc, argv);
    // The application's console events are its own.
    if (handler_registered) os_remove_console_control_handler(cached_console_control_handler);
    copy_wide_bounded(main_module_path, extraction_directory, PATH_CAPACITY);
    append_wide_bounded(main_module_path, L"\\", PATH_CAPACITY);
    append_wide_bounded(main_module_path, main_module_name, PATH_CAPACITY);
    // A program runs as a process of its own, which this one waits for: a console event
    // gives it the time the default run gives its child, and then ends it.
    if (stored_main_is_program()) {
        if (!os_set_console_control_handler(console_control_handler)) {
            fail_with_message("Error, failed to register signal handler.");
        }
        return (int)launch_child_and_wait();
    }
    if (stored_start_in_app() && !os_set_current_directory(extraction_directory)) {
        fail_with_system_error("Error, couldn't enter the application's folder.", os_last_error());
    }
    int application_argc = argc > 0 ? argc : 1;
    return enter_main_module(application_argc, application_arguments(application_argc, argc, argv));
}

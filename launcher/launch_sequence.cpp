// The launch sequence: every step of both roles, in order. Operating-system independent.
#include "launcher/launch_sequence.h"

#include <stdint.h>
#include <stdio.h>

#include "child/child_launch.h"
#include "child/console_cleanup.h"
#include "child/leftover_runs.h"
#include "launcher/cached_sequence.h"
#include "cache/directory_location.h"
#include "launcher/directory_spec.h"
#include "launcher/failure.h"
#include "launcher/parent_check.h"
#include "launcher/parent_environment.h"
#include "launcher/run_state.h"
#include "paths/bounded_text.h"
#include "paths/environment.h"
#include "paths/program_path.h"
#include "paths/spec_expansion.h"
#include "payload/extraction.h"
#include "payload/payload_block.h"
#include "payload/payload_reader.h"
#include "platform/os.h"

int launcher_main(void) {
    const wchar_t* spec = directory_spec();
    // A stored spec's {PROGRAM}, {PROGRAM_BASE} and {PROGRAM_DIR} name this executable as the
    // system knows it, so that both roles expand them alike whatever the caller typed.
    if (directory_spec_is_stored()) expand_program_from_module_path(true);
    // A spec that names the same directory on every start is a cached run: a sequence of its
    // own. The built-in spec never is. Run as administrator beside a limited token, though, the
    // launcher loads nothing from a folder of the user's, which the user's limited programs can
    // change: such a start unpacks into a fresh directory only administrators may use, as the
    // built-in spec names, and removes it at the end.
    extraction_directory_for_administrators = false;
    if (spec_is_cached(spec)) {
        if (!os_runs_elevated_beside_limited_token()) return cached_launcher_main(spec);
        extraction_directory_for_administrators = true;
        spec = DIRECTORY_SPEC;
    }

    int argc = os_argument_count();
    wchar_t** argv = os_argument_vector();
    os_remove_current_directory_from_library_search();

    static wchar_t scratch[PARENT_IMAGE_PATH_CAPACITY];
    bool is_child = check_parent_instance(scratch);
    if (!is_child) prepare_parent_environment(scratch);
    // Only the parent makes the directory; the child loads from the one its parent made.
    if (!is_child && !extraction_directory_for_administrators) {
        extraction_directory_for_administrators = os_runs_elevated_beside_limited_token();
    }

    // The expansion is judged before the result is made absolute: a failed expansion (no
    // temporary directory, say) would otherwise end in a silent abort without its message.
    if (!expand_spec(extraction_directory, spec, PATH_CAPACITY)) fail_expand_spec(spec);
    make_full_path(extraction_directory, PATH_CAPACITY);
    refuse_directory_outside_location(spec, extraction_directory);

    if (!is_child && !os_set_console_control_handler(console_control_handler)) {
        fail_with_message("Error, failed to register signal handler.");
    }

    locate_payload_block();
    if (!payload_block_has_magic()) fail_missing_header();
    open_payload_reader();
    extraction_started.store(true);
    // The parent removes its directory at the end, so it writes only into one it made new.
    extraction_directory_made_new = !is_child;

    while (read_entry_name()) {
        bool first_entry = build_entry_path();
        if (first_entry && is_child) return enter_main_module(argc, argv);
        write_entry_file();
    }
    // A payload without entries has no main module; a child that went on from here would
    // start yet another instance.
    if (is_child) fail_decode();
    close_payload_reader();

    publish_child_environment(argc, argv);
    // What earlier runs left (a launcher killed from outside, a folder still in use at the end)
    // goes beside this one.
    start_removing_leftover_runs();
    return (int)launch_child_and_wait();
}

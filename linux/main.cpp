// The Linux launcher's run: unpack the application into a directory of its own, start a reaper
// that removes it should the launcher be killed, load the main library into this process (or
// start the main program) and end as the application ends, the directory removed.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <unistd.h>

#include "launcher/directory_spec.h"
#include "launcher/failure.h"
#include "linux/cached_run.h"
#include "linux/extraction.h"
#include "linux/failure.h"
#include "linux/kernel_calls.h"
#include "linux/library_run.h"
#include "linux/own_path.h"
#include "linux/program_run.h"
#include "linux/reaper.h"
#include "linux/run_directory.h"
#include "linux/spec_expansion.h"
#include "paths/spec_expansion.h"
#include "payload/payload_block.h"
#include "payload/payload_reader.h"

// A launcher started without one of the standard descriptors would otherwise hand that number
// to the first file it opens, and a message meant for standard error would land in it.
static void keep_standard_descriptors_open(void) {
    struct stat status;
    for (int standard = 0; standard < 3; ++standard) {
        if (stat_descriptor(standard, &status) == 0 || errno != EBADF) continue;
        int null_device = open("/dev/null", O_RDWR);
        if (null_device != standard) end_launcher(3);
    }
}

// The block is read where the kernel mapped it from the file: a file cut short after packing
// (a broken download, say) gives a fault on the first page past its end, reported as the damaged
// data it is. Only while unpacking: the application's faults are its own.
static void report_unreadable_block(int) { fail_decode(); }

static void watch_block_reads(bool on) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on ? report_unreadable_block : SIG_DFL;
    sigaction(SIGBUS, &action, nullptr);
}

static bool is_built_in_spec(const wchar_t* spec) { return wcscmp(spec, DIRECTORY_SPEC) == 0; }

// The stored payload id as text (the packer writes sixteen hex digits).
static const char* payload_id_text(void) {
    static char text[PAYLOAD_ID_CAPACITY];
    const wchar_t* id = stored_payload_id();
    size_t i = 0;
    for (; id[i] != 0 && i + 1 < sizeof text; ++i) {
        if (id[i] > 0x7E || id[i] < 0x21) fail_abort();
        text[i] = (char)id[i];
    }
    text[i] = 0;
    return text;
}

// The directory a stored spec names, checked to lie strictly below the folder the spec starts
// from: the run removes or replaces it with everything in it.
static void expand_stored_spec(const wchar_t* spec, char directory[RUN_PATH_CAPACITY], char location[RUN_PATH_CAPACITY]) {
    if (!linux_spec_location(spec, location) || !expand_linux_spec(spec, directory)) {
        static char text[4 * RUN_PATH_CAPACITY];
        if (!spec_as_utf8(spec, text, sizeof text)) text[0] = 0;
        fail_with_path("Error, couldn't runtime expand spec '%s'.", text);
    }
    if (!directory_is_strictly_below(directory, location)) {
        fail_with_paths("Error, directory '%s' is not a folder below '%s'.", directory, location[0] != 0 ? location : "/");
    }
}

int main(int argc, char** argv) {
    keep_standard_descriptors_open();
    // Set-user-ID, set-group-ID or file capabilities: the environment (TMPDIR, HOME) is the
    // caller's and the files would be another user's.
    if (getauxval(AT_SECURE) != 0) {
        fail_with_message("Error, this launcher does not run with privileges raised by set-user-ID, set-group-ID or "
                          "file capabilities.");
    }
    const wchar_t* spec = directory_spec();
    static char directory[RUN_PATH_CAPACITY], location[RUN_PATH_CAPACITY];
    const char* top = run_directory_path;
    watch_block_reads(true);
    if (!is_built_in_spec(spec)) expand_stored_spec(spec, directory, location);
    if (!is_built_in_spec(spec) && linux_spec_is_cached(spec)) {
        prepare_cached_directory(directory, location, payload_id_text());
        top = directory;
    } else {
        locate_payload_block();
        if (!payload_block_has_magic()) fail_missing_header();
        if (is_built_in_spec(spec)) make_run_directory();
        else make_run_directory_at(directory, location);
        start_reaper();
        // A library that ends the process with exit() leaves no directory behind either; the
        // application's own exit handlers, registered later, run before this one.
        atexit(remove_run_directory);
        open_payload_reader();
        extract_payload(run_directory_descriptor, run_directory_path, false);
        close_payload_reader();
    }
    watch_block_reads(false);

    setenv("TARVOS_ONEFILE_DIRECTORY", own_folder(), 1);
    setenv("TARVOS_ORIGINAL_ARGV0", argc > 0 && argv[0] != nullptr ? argv[0] : "", 1);
    const char* start_folder = stored_start_in_app() ? top : nullptr;
    if (stored_main_is_program() && cached_directory_descriptor >= 0) {
        become_main_program(argv, start_folder, cached_directory_descriptor);
    }
    if (stored_main_is_program()) run_main_program(argc, argv, start_folder);
    // --start-in app: the application starts in the top of its unpacked folder.
    if (stored_start_in_app() && chdir(top) != 0) {
        fail_with_path_errno("Error, couldn't enter the application's folder '%s'.", top, errno);
    }
    exit(run_main_library(argc, argv));
}

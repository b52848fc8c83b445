// The cached directory's first and later starts.
#include "linux/cached_run.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cache/cache_stamp_name.h"
#include "launcher/failure.h"
#include "linux/cache_pruning.h"
#include "linux/cache_stamp.h"
#include "linux/extraction.h"
#include "linux/failure.h"
#include "linux/kernel_calls.h"
#include "linux/name_text.h"
#include "linux/own_path.h"
#include "linux/run_directory.h"
#include "payload/payload_block.h"
#include "payload/payload_reader.h"

enum { CACHED_ATTEMPTS = 8 };

int cached_directory_descriptor = -1;

static char parent_path[RUN_PATH_CAPACITY];
static char launcher_path[RUN_PATH_CAPACITY];

static void lock(int descriptor, int how) {
    while (flock(descriptor, how) != 0) {
        if (errno != EINTR) fail_with_errno("Error, couldn't lock the cached directory.", errno);
    }
}

static bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Sets main_module_file to `entry` inside `directory`.
static void name_main_module(const char* directory, const char* entry) {
    if (snprintf(main_module_file, RUN_PATH_CAPACITY, "%s/%s", directory, entry) >= RUN_PATH_CAPACITY) {
        fail_with_path("Error, the path of '%s' in the application's folder is too long.", entry);
    }
}

// Unpacks into a new sibling `NAME.new-RANDOM` and renames it to `name`. The caller holds the
// cache folder's exclusive lock, so no other start of ours fills or renames meanwhile. The
// sibling is removed if the run fails before the rename, and pruned by a later start if the
// process is killed.
static void fill(int parent, const char* name, const char* directory, const char* payload_id) {
    static char sibling[RUN_PATH_CAPACITY];
    char random[RANDOM_TEXT_CAPACITY];
    if (!random_text(random)) fail_with_message("Error, the system gave no random numbers.");
    if (snprintf(sibling, sizeof sibling, "%s%s%s", name, SIBLING_INFIX, random) >= RUN_NAME_CAPACITY) {
        fail_with_path("Error, the path '%s' is too long.", directory);
    }
    if (mkdirat(parent, sibling, 0700) != 0) fail_with_path_errno("Error, couldn't create a directory in '%s'.", parent_path, errno);
    int filled = openat(parent, sibling, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status;
    if (filled < 0 || stat_descriptor(filled, &status) != 0 || status.st_uid != geteuid()) {
        fail_with_path("Error, directory '%s' changed while it was being made.", directory);
    }
    remove_at_end(parent, sibling, filled, {status.st_dev, status.st_ino});
    // Held exclusively while it fills: the pruning of another start leaves it alone.
    lock(filled, LOCK_EX);
    int mark = openat(filled, CACHE_STAMP_NAME_TEXT, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (mark < 0) fail_with_path_errno("Error, failed to open '%s' for writing.", CACHE_STAMP_NAME_TEXT, errno);
    close(mark);

    locate_payload_block();
    if (!payload_block_has_magic()) fail_missing_header();
    linux_stamp_begin();
    open_payload_reader();
    extract_payload(filled, directory, true);
    close_payload_reader();
    linux_stamp_write(filled, payload_id, launcher_path);
    if (renameat(parent, sibling, parent, name) != 0) {
        fail_with_path_errno("Error, couldn't unpack file to target path '%s'.", directory, errno);
    }
    keep_at_end();
    lock(filled, LOCK_SH);
    cached_directory_descriptor = filled;
}

// Moves the directory held by `held` (at `name`, exclusively locked by the caller) aside and
// removes it: a version of this launcher file's that nobody runs from, or an unfinished one.
static void replace(int parent, const char* name, int held) {
    static char aside[RUN_PATH_CAPACITY];
    struct stat status;
    if (stat_descriptor(held, &status) != 0) return;
    snprintf(aside, sizeof aside, "%s%s%ld", name, ASIDE_INFIX, (long)getpid());
    if (renameat(parent, name, parent, aside) != 0) return;
    remove_tree_at(parent, aside, {status.st_dev, status.st_ino});
}

void prepare_cached_directory(const char* directory, const char* location, const char* payload_id) {
    snprintf(launcher_path, sizeof launcher_path, "%s", own_file_path());
    int parent = open_parent_below(location, directory, parent_path);
    require_program_runs(parent, parent_path);
    const char* name = strrchr(directory, '/') + 1;
    static char first_entry[RUN_PATH_CAPACITY];
    bool turn_taken = false;
    for (int attempt = 0; attempt < CACHED_ATTEMPTS; ++attempt) {
        int held = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (held < 0) {
            if (errno == ELOOP || errno == ENOTDIR) fail_not_made_here_linux(directory);
            if (errno != ENOENT) fail_with_path_errno("Error, couldn't open directory '%s'.", directory, errno);
            if (!turn_taken) {
                // The first starts take turns; the one after the filler finds its directory.
                lock(parent, LOCK_EX);
                turn_taken = true;
                continue;
            }
            fill(parent, name, directory, payload_id);
            break;
        }
        struct stat status, named;
        if (stat_descriptor(held, &status) != 0 || status.st_uid != geteuid() || (status.st_mode & 022) != 0) {
            fail_with_path("Error, cached directory '%s' is not private to the current user.", directory);
        }
        lock(held, LOCK_SH);
        // Still the directory at the name, now that no one can replace it any more.
        if (stat_at(parent, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(status, named)) {
            close(held);
            continue;
        }
        stamp_verdict verdict = linux_stamp_check(held, payload_id, launcher_path, first_entry);
        if (verdict == STAMP_COMPLETE) {
            name_main_module(directory, first_entry);
            cached_directory_descriptor = held;
            break;
        }
        if (verdict == STAMP_NOT_OURS) fail_not_made_here_linux(directory);
        if (verdict == STAMP_OTHER_LAUNCHER) {
            fail_with_paths("Error, cached directory '%s' holds the application of '%s'; give this one a directory of "
                            "its own.",
                            directory, first_entry);
        }
        // Another version of this launcher file's, or unfinished: replaced when nobody runs from it.
        if (flock(held, LOCK_EX | LOCK_NB) != 0) {
            fail_with_path("Error, cached directory '%s' holds another version of this application that is still "
                           "running; start again once it has ended.",
                           directory);
        }
        replace(parent, name, held);
        close(held);
    }
    if (main_module_file[0] == 0) fail_with_path("Error, cached directory '%s' kept changing while it was opened.", directory);
    if (turn_taken) flock(parent, LOCK_UN);
    // The lock on the cached directory stays with its descriptor until the process ends.
    start_pruning(parent, name);
}

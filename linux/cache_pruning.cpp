// Pruning the cache folder beside a cached start.
#include "linux/cache_pruning.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cache/cache_stamp_name.h"
#include "linux/cache_stamp.h"
#include "linux/detached_process.h"
#include "linux/kernel_calls.h"
#include "linux/own_path.h"
#include "linux/tree_removal.h"

enum { PAYLOAD_ID_DIGITS = 16 };

static int pruned_folder = -1;
static const char* kept_name;
static char launcher_path[RUN_PATH_CAPACITY];

static bool starts_with(const char* text, const char* prefix, size_t length) { return strncmp(text, prefix, length) == 0; }

// The length of NAME's part before "-ID" when NAME has the --cache shape; 0 otherwise.
static size_t version_prefix_length(const char* name) {
    size_t length = strlen(name);
    if (length < PAYLOAD_ID_DIGITS + 2 || name[length - PAYLOAD_ID_DIGITS - 1] != '-') return 0;
    for (size_t i = length - PAYLOAD_ID_DIGITS; i < length; ++i) {
        char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    }
    return length - PAYLOAD_ID_DIGITS;  // "PREFIX-"
}

enum leftover_kind { NOT_LEFTOVER, UNFINISHED, OTHER_VERSION };

static leftover_kind kind_of(const char* entry) {
    if (strcmp(entry, kept_name) == 0) return NOT_LEFTOVER;
    size_t name_length = strlen(kept_name);
    if (starts_with(entry, kept_name, name_length) &&
        (starts_with(entry + name_length, SIBLING_INFIX, sizeof SIBLING_INFIX - 1) ||
         starts_with(entry + name_length, ASIDE_INFIX, sizeof ASIDE_INFIX - 1))) {
        return UNFINISHED;
    }
    size_t prefix = version_prefix_length(kept_name);
    if (prefix != 0 && version_prefix_length(entry) == prefix && starts_with(entry, kept_name, prefix)) {
        return OTHER_VERSION;
    }
    return NOT_LEFTOVER;
}

// Removes `entry` when it is ours and nobody holds it.
static void prune(const char* entry, leftover_kind kind) {
    int held = openat(pruned_folder, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (held < 0) return;
    struct stat status, mark;
    bool ours = stat_descriptor(held, &status) == 0 && status.st_uid == geteuid() &&
                stat_at(held, CACHE_STAMP_NAME_TEXT, &mark, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(mark.st_mode) &&
                mark.st_uid == geteuid();
    if (ours && flock(held, LOCK_EX | LOCK_NB) == 0) {
        static char other[RUN_PATH_CAPACITY];
        // Another version goes only when its stamp names this launcher file: another
        // application's versions are its own to prune.
        bool removable = kind == UNFINISHED || linux_stamp_check(held, "", launcher_path, other) == STAMP_REPLACEABLE;
        if (removable) remove_tree_at(pruned_folder, entry, {status.st_dev, status.st_ino});
    }
    close(held);
}

static void for_each_leftover(void (*visit)(const char*, leftover_kind), bool* found) {
    // A description of its own: a duplicate would share the read position of every listing.
    int listed = openat(pruned_folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* listing = fdopendir(listed);
    if (listing == nullptr) {
        close(listed);
        return;
    }
    for (struct dirent* entry; (entry = readdir(listing)) != nullptr;) {
        leftover_kind kind = kind_of(entry->d_name);
        if (kind == NOT_LEFTOVER) continue;
        if (found != nullptr) {
            *found = true;
            break;
        }
        visit(entry->d_name, kind);
    }
    closedir(listing);
}

static void prune_all(void) { for_each_leftover(prune, nullptr); }

void start_pruning(int parent, const char* name) {
    pruned_folder = parent;
    kept_name = name;
    bool found = false;
    for_each_leftover(nullptr, &found);
    if (!found) return;
    snprintf(launcher_path, sizeof launcher_path, "%s", own_file_path());
    // A pruning that cannot start now is done by a later start.
    start_detached(parent, -1, -1, prune_all);
}

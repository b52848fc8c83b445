// Making, holding and removing the run's directory.
#include "linux/run_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "cache/cache_stamp_name.h"
#include "launcher/failure.h"
#include "linux/failure.h"
#include "linux/kernel_calls.h"
#include "linux/name_text.h"
#include "linux/reaper.h"

char run_directory_path[RUN_PATH_CAPACITY];
char run_directory_name[RUN_NAME_CAPACITY];
int run_location_descriptor = -1;
int run_directory_descriptor = -1;
directory_identity run_directory_identity;

static bool directory_made;

// A name taken by another process (or another user, in a shared /tmp) is tried again with new
// random characters; this many times cannot all collide by chance.
enum { NAME_ATTEMPTS = 16 };

static void choose_name(void) {
    char random[RANDOM_TEXT_CAPACITY];
    if (!random_text(random)) fail_with_message("Error, the system gave no random numbers.");
    struct timeval now;
    gettimeofday(&now, nullptr);
    snprintf(run_directory_name, sizeof run_directory_name, "onefile_%ld_%06ld_%s", (long)getpid(),
             (long)now.tv_usec, random);
}

// The mark that a later look can tell a directory of ours by: an empty file of the name the
// cached directories use for their stamp, which the packer refuses in an application.
static void write_making_mark(void) {
    char mark[sizeof CACHE_STAMP_NAME_TEXT];
    memcpy(mark, CACHE_STAMP_NAME_TEXT, sizeof mark);
    int file = openat(run_directory_descriptor, mark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) fail_with_path_errno("Error, failed to open '%s' for writing.", mark, errno);
    close(file);
}

// The path of `name` in the folder `parent_path` into run_directory_path.
static void join_run_path(const char* parent_path, const char* name) {
    size_t parent_length = strlen(parent_path);
    size_t name_length = strlen(name);
    bool slash = parent_length == 0 || parent_path[parent_length - 1] != '/';
    if (parent_length + slash + name_length >= RUN_PATH_CAPACITY) fail_with_path("Error, the path '%s' is too long.", parent_path);
    memmove(run_directory_path, parent_path, parent_length);
    if (slash) run_directory_path[parent_length++] = '/';
    memcpy(run_directory_path + parent_length, name, name_length + 1);
}

// Opens and checks the directory just made at run_directory_name, and marks it as ours.
static void hold_new_directory(void) {
    directory_made = true;
    int directory = openat(run_location_descriptor, run_directory_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status;
    if (directory < 0 || stat_descriptor(directory, &status) != 0 || status.st_uid != geteuid() ||
        (status.st_mode & 077) != 0) {
        // Not the directory just made: leave whatever it is alone.
        directory_made = false;
        fail_with_path("Error, directory '%s' changed while it was being made.", run_directory_path);
    }
    if (owner_bits_masked() != 0) fchmod(directory, 0700);
    run_directory_descriptor = directory;
    run_directory_identity.device = status.st_dev;
    run_directory_identity.inode = status.st_ino;
    write_making_mark();
}

void make_run_directory(void) {
    static char location[RUN_PATH_CAPACITY];
    run_location_descriptor = open_run_location(location);
    for (int attempt = 0;; ++attempt) {
        choose_name();
        if (mkdirat(run_location_descriptor, run_directory_name, 0700) == 0) break;
        if (errno != EEXIST || attempt + 1 == NAME_ATTEMPTS) {
            fail_with_path_errno("Error, couldn't create a directory in '%s'.", location, errno);
        }
    }
    join_run_path(location, run_directory_name);
    hold_new_directory();
}

void make_run_directory_at(const char* directory, const char* location) {
    static char parent[RUN_PATH_CAPACITY];
    run_location_descriptor = open_parent_below(location, directory, parent);
    require_program_runs(run_location_descriptor, parent);
    const char* name = strrchr(directory, '/') + 1;
    if (strlen(name) >= RUN_NAME_CAPACITY) fail_with_path("Error, the path '%s' is too long.", directory);
    strcpy(run_directory_name, name);
    join_run_path(parent, name);
    if (mkdirat(run_location_descriptor, run_directory_name, 0700) != 0) {
        fail_with_path_errno("Error, couldn't create directory '%s'.", run_directory_path, errno);
    }
    hold_new_directory();
}

void remove_at_end(int parent, const char* name, int descriptor, directory_identity identity) {
    run_location_descriptor = parent;
    strcpy(run_directory_name, name);
    run_directory_descriptor = descriptor;
    run_directory_identity = identity;
    directory_made = true;
}

void keep_at_end(void) { directory_made = false; }

void remove_run_directory(void) {
    if (!directory_made) return;
    directory_made = false;
    // Still in use by a process the application left behind: the reaper's to remove.
    if (!reaper_pipe_released()) return;
    remove_tree_at(run_location_descriptor, run_directory_name, run_directory_identity);
}

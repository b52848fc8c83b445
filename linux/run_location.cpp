// The folder that receives a run's directory.
#include "linux/run_location.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "launcher/failure.h"
#include "linux/failure.h"
#include "linux/kernel_calls.h"

// Fails instead of truncating: a text of RUN_PATH_CAPACITY bytes or more leaves no room for the
// terminator, and `path` is then left unchanged.
static bool copy_path(char* path, const char* text) {
    size_t length = strlen(text);
    if (length >= RUN_PATH_CAPACITY) return false;
    memcpy(path, text, length + 1);
    return true;
}

// Adds a slash only when `path` is non-empty and does not already end in one, so "/" plus "tmp"
// gives "/tmp" rather than "//tmp". The length test counts that slash and the terminator.
static bool append_path(char* path, const char* name) {
    size_t length = strlen(path);
    size_t more = strlen(name);
    bool slash = length > 0 && path[length - 1] != '/';
    if (length + slash + more >= RUN_PATH_CAPACITY) return false;
    if (slash) path[length++] = '/';
    memcpy(path + length, name, more + 1);
    return true;
}

// A failing fstatvfs counts as able to run programs, so only a reported noexec flag sends the run
// elsewhere.
static bool may_run_programs(int folder) {
    struct statvfs info;
    return fstatvfs(folder, &info) != 0 || (info.f_flag & ST_NOEXEC) == 0;
}

// Opens the folder at `path`, following links as the user's environment names it; when `make`,
// a missing one is made (mode 0700) first: several first starts may find it missing at once,
// and whichever makes it, each then opens it.
static int open_or_make_folder(const char* path, bool make) {
    int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Returns early on success, on any error other than a missing folder, or when making is not
    // asked for, with errno still set for the caller's message.
    if (folder >= 0 || errno != ENOENT || !make) return folder;
    // EEXIST is accepted because another start may have made the folder between the failed open
    // and this mkdir.
    if (mkdir(path, 0700) != 0 && errno != EEXIST) return -1;
    return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The folder `name` inside `parent` (whose path `path` names so far), made with mode 0700
// when missing; it must be a folder of the user's that no one else may write to, reached
// without a link.
static int open_private_folder(int parent, char* path, const char* name) {
    // `path` grows in place, so each later message shows the full path up to this folder.
    if (!append_path(path, name)) fail_with_path("Error, the path '%s' is too long.", path);
    if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
        fail_with_path_errno("Error, couldn't create folder '%s'.", path, errno);
    }
    // O_NOFOLLOW makes the open fail when `name` is a link. Both ELOOP and ENOTDIR are reported as
    // a link.
    int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        if (errno == ELOOP || errno == ENOTDIR) fail_with_path("Error, folder '%s' is reached through a link.", path);
        fail_with_path_errno("Error, couldn't open folder '%s'.", path, errno);
    }
    struct stat status;
    // Mask 022 covers the group and other write bits. The owner must be the effective user, who
    // also made the folder above when it was missing.
    if (stat_descriptor(folder, &status) != 0 || status.st_uid != geteuid() || (status.st_mode & 022) != 0) {
        fail_with_path("Error, folder '%s' is not private to the current user.", path);
    }
    return folder;
}

const char* home_folder(void) {
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    // getpwuid_r points pw_dir into this static buffer, so the returned text stays valid after
    // return, and a later call overwrites it.
    static char buffer[16384];
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return nullptr;
}

int open_cache_location(char path[RUN_PATH_CAPACITY]) {
    const char* cache = getenv("XDG_CACHE_HOME");
    int folder;
    // An absolute $XDG_CACHE_HOME is opened following links with no ownership check. Only the
    // ~/.cache route checks privacy, since it starts from the home folder. For example,
    // HOME=/home/u gives /home/u/.cache/tarvos-onefile.
    if (cache != nullptr && cache[0] == '/') {
        if (!copy_path(path, cache)) fail_with_path("Error, the path '%s' is too long.", cache);
        // The folder is made when missing, as its users expect (its parent must be there).
        folder = open_or_make_folder(path, true);
        if (folder < 0) fail_with_path_errno("Error, couldn't open the cache folder '%s'.", path, errno);
    } else {
        const char* home = home_folder();
        if (home == nullptr) fail_with_message("Error, the current user has no home folder for the cache.");
        if (!copy_path(path, home)) fail_with_path("Error, the path '%s' is too long.", home);
        int home_descriptor = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (home_descriptor < 0) fail_with_path_errno("Error, couldn't open the home folder '%s'.", path, errno);
        folder = open_private_folder(home_descriptor, path, ".cache");
        close(home_descriptor);
    }
    // The launcher's own folder is always checked as private, whichever route reached its parent.
    int ours = open_private_folder(folder, path, "tarvos-onefile");
    close(folder);
    return ours;
}

int open_run_location(char path[RUN_PATH_CAPACITY]) {
    const char* temporary = getenv("TMPDIR");
    // A $TMPDIR that is relative or too long falls back to /tmp.
    if (temporary == nullptr || temporary[0] != '/' || !copy_path(path, temporary)) copy_path(path, "/tmp");
    int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) fail_with_path_errno("Error, couldn't open the temporary folder '%s'.", path, errno);
    if (may_run_programs(folder)) return folder;
    close(folder);

    static char temporary_path[RUN_PATH_CAPACITY];
    // The temporary folder's path is kept for the message, because open_cache_location overwrites
    // `path`.
    memcpy(temporary_path, path, RUN_PATH_CAPACITY);
    folder = open_cache_location(path);
    if (!may_run_programs(folder)) {
        fail_with_paths("Error, neither '%s' nor '%s' may run programs (mounted noexec); set TMPDIR to a folder "
                        "that may.",
                        temporary_path, path);
    }
    return folder;
}

bool location_is_cache_folder;

int open_parent_below(const char* location, const char* directory, char parent_path[RUN_PATH_CAPACITY]) {
    // An empty location stands for the root, so `path` becomes "/".
    if (!copy_path(parent_path, location[0] != 0 ? location : "/")) fail_with_path("Error, the path '%s' is too long.", location);
    // location_is_cache_folder is set by linux_spec_location when a spec starts with {CACHE_DIR}.
    int folder = open_or_make_folder(parent_path, location_is_cache_folder);
    if (folder < 0) fail_with_path_errno("Error, couldn't open folder '%s'.", parent_path, errno);
    static char component[RUN_PATH_CAPACITY];
    // Skips the location and its slash. The loop opens only the components that end in a slash, so
    // the last one, the directory itself, stays unopened. With location /tmp and directory
    // /tmp/a/b/run, it opens a, then b, and returns /tmp/a/b.
    const char* at = directory + strlen(location) + 1;
    for (const char* end = strchr(at, '/'); end != nullptr; at = end + 1, end = strchr(at, '/')) {
        memcpy(component, at, (size_t)(end - at));
        component[end - at] = 0;
        int next = open_private_folder(folder, parent_path, component);
        close(folder);
        folder = next;
    }
    return folder;
}

void require_program_runs(int folder, const char* path) {
    if (!may_run_programs(folder)) {
        fail_with_path("Error, '%s' is on a file system that may not run programs (mounted noexec).", path);
    }
}

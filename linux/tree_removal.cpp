// Descriptor-relative removal of a run's directory.
#include "linux/tree_removal.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linux/kernel_calls.h"

// Names are at most 255 bytes, and each level holds one descriptor: the depth is bounded by the
// longest path the payload can hold (1024 units, half of them separators).
enum { REMOVAL_DEPTH_LIMIT = 600 };

static bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

static bool remove_contents(int directory, int depth);

// Removes the entry `name` of `directory`: a folder (not a link to one) with its contents, any
// other kind as itself. A folder the application made unwritable is given write access first:
// it lies inside the run's own directory.
static bool remove_entry(int directory, const char* name, int depth) {
    if (unlinkat(directory, name, 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR && errno != EPERM) {
        if (errno != EACCES || fchmod(directory, 0700) != 0) return false;
        return unlinkat(directory, name, 0) == 0 || errno == ENOENT;
    }
    int child = openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) return errno == ENOENT;
    bool emptied = depth < REMOVAL_DEPTH_LIMIT && remove_contents(child, depth + 1);
    close(child);
    if (!emptied) return false;
    if (unlinkat(directory, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
    if (errno != EACCES || fchmod(directory, 0700) != 0) return false;
    return unlinkat(directory, name, AT_REMOVEDIR) == 0;
}

static bool remove_contents(int directory, int depth) {
    struct stat status;
    if (stat_descriptor(directory, &status) == 0 && (status.st_mode & 0700) != 0700) fchmod(directory, 0700);
    // The listing gets a descriptor of its own, with its own read position: closedir closes it,
    // the caller keeps its own.
    int listed = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return false;
    DIR* listing = fdopendir(listed);
    if (listing == nullptr) {
        close(listed);
        return false;
    }
    bool whole = true;
    for (;;) {
        errno = 0;
        struct dirent* entry = readdir(listing);
        if (entry == nullptr) {
            if (errno != 0) whole = false;
            break;
        }
        if (is_dot_or_dot_dot(entry->d_name)) continue;
        if (!remove_entry(directory, entry->d_name, depth)) whole = false;
    }
    closedir(listing);
    return whole;
}

bool remove_tree_at(int parent, const char* name, directory_identity identity) {
    int root = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root < 0) return errno == ENOENT;
    struct stat status;
    if (stat_descriptor(root, &status) != 0 || status.st_dev != identity.device || status.st_ino != identity.inode) {
        close(root);
        return false;
    }
    bool emptied = remove_contents(root, 0);
    close(root);
    if (!emptied) return false;
    // Between the check and this call only the user's own processes could have put another
    // directory at the name; rmdir removes nothing but an empty one.
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// Removal of a directory tree through descriptors: the root is opened by name inside its
// parent without following a link and must still be the directory the run made (device and
// inode taken at its creation); every entry below is opened or removed relative to its parent's
// descriptor, links removed as links, and no path string is built, so no length limit applies.
#pragma once

#include <sys/types.h>

struct directory_identity {
    dev_t device;
    ino_t inode;
};

// Removes `name` inside `parent` with everything in it when it is the directory `identity`
// names. True when it is gone (or was never there); false when something stayed (another
// directory at the name is left alone).
bool remove_tree_at(int parent, const char* name, directory_identity identity);

// Names beside a cached directory and the removal of directories there, shared by the cached
// run and the pruning of old versions.
#pragma once

#include <stddef.h>
#include <wchar.h>

#include "platform/os.h"

// `directory`, then `infix`, then a fresh random component, into `out` of PATH_CAPACITY units:
// a name beside the directory.
void name_beside(wchar_t* out, const wchar_t* directory, const wchar_t* infix);

// Removes the directory open on `held` (opened for deletion, proven to be one a start made)
// with everything in it, through handles, its stamp or mark last, so that a removal cut short
// (the process ended) leaves a directory a later start can still prove its own; retrying for
// about two seconds while something of it stays (a file in it briefly held open elsewhere).
void remove_held_tree(os_handle held);

// The volume of the launcher's own file, or 0 when it cannot be asked.
uint32_t launcher_volume(void);

// Whether the directory open on `held` (at `path`) is one a start of this launcher made: a
// directory, not a link, private to the user (on a volume without access lists, the launcher's
// own volume), carrying a stamp of any version or the mark a start writes at its creation.
// Only such a directory is ever moved aside or removed.
bool made_by_a_start(os_handle held, const wchar_t* path);

// Whether `name` is `base` (its first `base_length` units, letter case aside) then ".new-" or
// ".old-" and a random component: a sibling that a start fills, or sets aside for removal.
bool is_sibling_name(const wchar_t* name, const wchar_t* base, size_t base_length);

// Whether `path` is a junction or symbolic link: the attributes of the handle open on it
// (`identity`, or null) or of its name say so. The name is asked too because some systems
// (wine) open what a link points to even when asked for the link itself.
bool is_link(const wchar_t* path, const os_file_identity* identity);

// How long remove_if_dead waits for a start that holds a sibling to let it go: 0 by default;
// the copy that removes the leftovers of a start that is ending waits for it.
void wait_for_holders(uint32_t milliseconds);

// Removes the sibling `path` unless a live start holds it, when it is a directory a start made;
// through the handle that proved it dead. Anything else, a link included, is left.
void remove_if_dead(const wchar_t* path);

// Removes the siblings of `directory` (its name then ".new-" or ".old-" and a random component)
// that starts which died left behind: killed, crashed, or cut off by a power loss. Never one
// that a live start holds. At most a few per call; a later start takes the rest.
void remove_dead_siblings(const wchar_t* directory);

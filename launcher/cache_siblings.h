// Names beside a cached directory and the removal of directories there, shared by the cached
// run and the pruning of old versions.
#pragma once

#include <wchar.h>

// `directory`, then `infix`, then a fresh random component, into `out` of PATH_CAPACITY units:
// a name beside the directory.
void name_beside(wchar_t* out, const wchar_t* directory, const wchar_t* infix);

// Whether `path` names a directory that exists.
bool directory_exists(const wchar_t* path);

// Removes a directory tree, retrying for about two seconds while it is still there (a file in
// it briefly held open elsewhere). Each call builds its own removal list: the console event
// thread may remove at the same time as the main thread.
void remove_tree(const wchar_t* directory);

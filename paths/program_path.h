// The launcher's own path in reported and canonical form, and the path operations it is made
// of: final-path resolution, short directory names, absolute paths.
#pragma once

#include <stddef.h>
#include <wchar.h>

// The launcher's own path: with `resolve`, resolved through links, without prefix, its
// directory part in short form; without, as the system reports it. Computed once, cached.
// A path that cannot be had or does not fit ends the process.
const wchar_t* get_program_path(bool resolve);

// Without `resolve`, a bounded copy of `source`. With it, the final path of the file `source`
// names, in DOS form without the long-path prefix; the copy of `source` when the file cannot
// be opened or has no final path. `destination` may be `source`.
void resolve_final_path(wchar_t* destination, const wchar_t* source, size_t capacity,
                        bool resolve);

// Replaces the part of `path` before its last backslash by its short form, when there is one.
void shorten_directory_part(wchar_t* path, size_t capacity);

// Replaces `path` by its absolute form; ends the process when there is none or it does not fit.
void make_full_path(wchar_t* path, size_t capacity);

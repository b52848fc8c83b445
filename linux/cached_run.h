// A stored spec that names the same directory at every start (--cache, or an --extract-dir
// without per-start placeholders): the first start unpacks into a sibling of its own, writes
// the stamp last and renames the sibling into place; every later start finds the stamp
// complete and runs from there without decoding anything. Each start holds a shared lock on the
// directory for as long as it runs, so that only a directory nobody runs from is ever replaced
// or removed; the first starts of one cache folder take turns through an exclusive lock on it.
#pragma once

#include "linux/run_location.h"

// The descriptor that holds the cached directory's shared lock, once prepare_cached_directory
// returned; -1 before.
extern int cached_directory_descriptor;

// Makes the cached directory ready for `directory` (the spec's expansion) strictly below
// `location`, and sets main_module_file. `payload_id` is the one the packer stored.
void prepare_cached_directory(const char* directory, const char* location, const char* payload_id);

// The environment a parent instance prepares for its child, shared by both run sequences.
#pragma once

#include <wchar.h>

// Removes the time and random values of an earlier run and sets TARVOS_ONEFILE_PARENT to this
// process's id; `scratch` holds at least 128 units.
void prepare_parent_environment(wchar_t* scratch);

// Sets TARVOS_ONEFILE_DIRECTORY (the launcher file's folder, without a trailing backslash) and
// TARVOS_ORIGINAL_ARGV0 (argv[0] as the runtime gave it).
void publish_child_environment(int argc, wchar_t** argv);

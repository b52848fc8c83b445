// The run of an executable whose directory spec names the same directory on every start.
#pragma once

#include <wchar.h>

// True when `spec` holds none of {PID}, {TIME}, {TIME_US}, {RANDOM} (in any letter case): it
// then names the same directory on every start, and the run is cached.
bool spec_is_cached(const wchar_t* spec);

// The whole run, both roles, for the cached spec `spec`; returns the exit code. With the
// variable TARVOS_ONEFILE_CLEANUP set, the process is the copy a start that ended left its
// removals to: it makes them, loads nothing, and returns 0.
int cached_launcher_main(const wchar_t* spec);

// Run at the exit of a cached start: when the removals beside the application are not done,
// starts the detached copy that does them. Reached by tests directly.
void leave_leftovers_to_a_copy(void);

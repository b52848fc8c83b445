// The run of an executable whose directory spec names the same directory on every start.
#pragma once

#include <wchar.h>

// True when `spec` holds none of {PID}, {TIME}, {TIME_US}, {RANDOM} (in any letter case): it
// then names the same directory on every start, and the run is cached.
bool spec_is_cached(const wchar_t* spec);

// The whole run, both roles, for the cached spec `spec`; returns the exit code.
int cached_launcher_main(const wchar_t* spec);

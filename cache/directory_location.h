// The guard between a stored directory spec and the folders it is expanded in: the launcher
// unpacks into that directory and removes it with everything in it, so it must be a folder of
// its own below the location the spec starts from, never that location or anything above it.
#pragma once

#include <stddef.h>
#include <wchar.h>

// Ends the run, before anything is created or removed, when `directory` (the absolute
// expansion of the stored spec `spec`) is not strictly below the spec's location. The
// location of a spec that starts with {TEMP}, {HOME}, {CACHE_DIR} or {PROGRAM_DIR} is that
// folder, and the placeholder must be followed by a separator; for {PROGRAM} and
// {PROGRAM_BASE} it is the executable's folder; for any other spec it is the folder that its
// leading literal text names up to its last separator (the current directory when it has none).
// Both sides are made absolute by the same call; a component below the location made only of
// dots and blanks, and a directory that is a drive or share root, are refused too. Does nothing
// for the built-in spec, which cannot name anything but a fresh folder below {TEMP}.
void refuse_directory_outside_location(const wchar_t* spec, const wchar_t* directory);

// The location `spec` starts from, absolute and ending in a backslash, into `location` of
// `capacity` units. False when the spec starts with a location placeholder that no separator
// follows, or whose folder is empty.
bool directory_spec_location(const wchar_t* spec, wchar_t* location, size_t capacity);

// True when the absolute `directory` is a folder strictly below the absolute `location`, which
// ends in a backslash: it begins with `location` (letter case of ASCII aside), holds more after
// it, and none of its components there is made only of dots and blanks, and it is no root.
bool directory_is_below(const wchar_t* directory, const wchar_t* location);

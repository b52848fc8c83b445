// Expansion of a spec: a wide template whose placeholders, names between braces, stand for
// folders, the program's name, the process id, times and a random component. Values that must
// agree between the parent and the child instance travel through TARVOS_ONEFILE_* variables.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

// Where the extraction directory goes.
#define DIRECTORY_SPEC L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}"

enum {
    PLACEHOLDER_NAME_CAPACITY = 1024,
    CSIDL_PROFILE_FOLDER = 40,
    CSIDL_LOCAL_APPDATA_FOLDER = 28,
};

// Expands `spec` into `output` of `capacity` units, overwriting it from the start. Returns
// false, with the output terminated after the text expanded so far, for a literal that does
// not fit, an unknown or empty placeholder name, a temporary directory or known folder that
// cannot be had, or a failed inner expansion. A placeholder value that does not fit, a missing
// argv[0] and a non-digit TARVOS_ONEFILE_PARENT end the process.
bool expand_spec(wchar_t* output, const wchar_t* spec, size_t capacity);

// Appends the known folder `csidl` at `output`'s end within `remaining` units. False, with the
// output unchanged, when the system has no path for it.
bool append_known_folder(wchar_t* output, int csidl, size_t remaining);

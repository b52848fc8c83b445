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

// Where {PROGRAM}, {PROGRAM_BASE} and {PROGRAM_DIR} take the program's path from: argv[0] as
// the runtime parsed it from the command line (the default, which the built-in specs never
// reach), or, once `module_path` is set, the running executable's own path as the system
// reports it. argv[0] is whatever the caller typed, a bare name through the search path or a
// path relative to its own current directory, and the child instance gets another one; the
// module path is the same file in both roles.
void expand_program_from_module_path(bool module_path);

// Expands `spec` into `output` of `capacity` units, overwriting it from the start. Returns
// false, with the output terminated after the text expanded so far, for a literal that does
// not fit, an unknown or empty placeholder name, a temporary directory or known folder that
// cannot be had, or a failed inner expansion. A placeholder value that does not fit, a missing
// argv[0] and a non-digit TARVOS_ONEFILE_PARENT end the process.
bool expand_spec(wchar_t* output, const wchar_t* spec, size_t capacity);

// Appends the known folder `csidl` at `output`'s end within `remaining` units. False, with the
// output unchanged, when the system has no path for it.
bool append_known_folder(wchar_t* output, int csidl, size_t remaining);

// The payload's entries turned into files inside the run's directory, on Linux: names come as
// UTF-16 with backslashes and become UTF-8 with slashes; every folder and file is made relative
// to its parent's descriptor, new (never one that was there), without following a link.
#pragma once

#include "linux/run_location.h"

// The main module's path (the first entry), set by extract_payload.
extern char main_module_file[RUN_PATH_CAPACITY];

// Unpacks every entry into `directory` (held; `path` names it), listing each in the stamp when
// `stamped`. A name that is not a relative path of plain components (empty, "." or "..", a
// slash, unpaired surrogates) ends the process as damaged data: the packer never writes one.
void extract_payload(int directory, const char* path, bool stamped);

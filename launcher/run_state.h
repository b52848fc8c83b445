// The run's global state shared between the launcher's parts. Every item starts zeroed and
// lives until the process ends.
#pragma once

#include <wchar.h>

#include "paths/bounded_text.h"

// The absolute directory the payload is unpacked into; complete before the console control
// handler is registered and never changed afterwards.
extern wchar_t extraction_directory[PATH_CAPACITY];

// The full path of the first payload entry, the main module; empty until that entry is read.
extern wchar_t main_module_path[PATH_CAPACITY];

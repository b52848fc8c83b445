// The run's global state shared between the launcher's parts. Every item starts zeroed and
// lives until the process ends.
#pragma once

#include <wchar.h>

#include <atomic>

#include "paths/bounded_text.h"
#include "platform/os.h"

// The absolute directory the payload is unpacked into; complete before the console control
// handler is registered and never changed afterwards.
extern wchar_t extraction_directory[PATH_CAPACITY];

// The full path of the first payload entry, the main module; empty until that entry is read.
extern wchar_t main_module_path[PATH_CAPACITY];

// Whether the extraction directory must be made new by this run (the parent of a run that
// removes its directory at the end): a directory that is there already belongs to somebody
// else, and the run ends before writing into it.
extern bool extraction_directory_made_new;

// Whether the run is an administrator's beside a limited token of the same user: the directory
// it makes new is one only administrators may use, so that none of the user's limited programs
// can place a library in it before it is loaded.
extern bool extraction_directory_for_administrators;

// The extraction directory as this run made it, held from the moment it was created, the plain
// way (child/extraction_directory_hold.h): nobody can rename, replace or remove it while the run
// goes. OS_INVALID_HANDLE until then, in runs that make none, and once traded for the removal.
extern std::atomic<os_handle> extraction_directory_handle;

// What the directory this run made is (its volume and file index), taken on the hold at its
// creation: the removal takes only a directory that is still this one.
extern os_file_identity extraction_directory_identity;

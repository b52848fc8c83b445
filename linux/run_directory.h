// The run's own directory: made new with a name no one could have chosen before
// (onefile_PID_MICROSECONDS_RANDOM, as the Windows launcher names its directory), mode 0700,
// inside the folder run_location chose, and held by a descriptor from its creation to its
// removal. Its device and inode, taken at creation, are what the removal checks.
#pragma once

#include "linux/run_location.h"
#include "linux/tree_removal.h"

enum { RUN_NAME_CAPACITY = 256 };

// Set by make_run_directory.
extern char run_directory_path[RUN_PATH_CAPACITY];
extern char run_directory_name[RUN_NAME_CAPACITY];
extern int run_location_descriptor;
extern int run_directory_descriptor;
extern directory_identity run_directory_identity;

// Makes and holds the directory, and writes the mark that shows it was made by a start of this
// launcher. Ends the process with one line when it cannot.
void make_run_directory(void);

// The same for a stored spec that names a directory of its own for every start: `directory`
// (its expansion), which must not exist yet, strictly below `location`.
void make_run_directory_at(const char* directory, const char* location);

// Adopts `name` in `parent` (held by `descriptor`, with `identity`) as the directory to remove
// at the end and when the run fails: a cached directory while it is being filled.
void remove_at_end(int parent, const char* name, int descriptor, directory_identity identity);

// Forgets the directory: it stays at the end (a cached directory, once complete).
void keep_at_end(void);

// Removes the directory and everything in it once; nothing before make_run_directory or
// after the first call. Safe to call from any exit path. A directory that a process the
// application forked may still use (it holds the reaper's pipe) is left to the reaper, which
// removes it once the last such process is gone.
void remove_run_directory(void);

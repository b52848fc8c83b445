// The run's own directory: made new with a name no one could have chosen before
// (onefile_PID_MICROSECONDS_RANDOM, as the Windows launcher names its directory), mode 0700,
// inside the folder run_location chose, and held by a descriptor from its creation to its
// removal. Its device and inode, taken at creation, are what the removal checks.
#pragma once

#include "linux/run_location.h"
#include "linux/tree_removal.h"

enum { RUN_NAME_CAPACITY = 64 };

// Set by make_run_directory.
extern char run_directory_path[RUN_PATH_CAPACITY];
extern char run_directory_name[RUN_NAME_CAPACITY];
extern int run_location_descriptor;
extern int run_directory_descriptor;
extern directory_identity run_directory_identity;

// Makes and holds the directory, and writes the mark that shows it was made by a start of this
// launcher. Ends the process with one line when it cannot.
void make_run_directory(void);

// Removes the directory and everything in it once; nothing before make_run_directory or
// after the first call. Safe to call from any exit path.
void remove_run_directory(void);

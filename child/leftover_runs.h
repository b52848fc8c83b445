// The directories that earlier default runs left behind, removed by a later start.
#pragma once

#include <wchar.h>

// Whether `name` is one the built-in spec gives a run's directory: "onefile_", the process id
// in decimal, "_", six digits, "_" and eleven characters of the base64url alphabet.
bool is_run_directory_name(const wchar_t* name);

// Removes, at most a few per call, the directories in the temporary directory that are named as
// the built-in spec names a run's, that a start of this launcher made (the mark it writes at
// their creation), and whose run is over: no process holds them any more. A run holds its
// directory from its creation to its removal, and the application's processes inherit that
// hold; a launcher killed from outside leaves its directory to this removal once they have
// ended too, and so does a run that ended while a process of the application still used the
// folder. Each goes through the handle that proved it, its mark last. Stops between two
// directories once stop_removing_leftover_runs has been called.
void remove_leftover_runs(void);

// Runs remove_leftover_runs on a thread of its own at the lowest priority, beside the
// application; a thread that cannot be started leaves the work to a later start.
void start_removing_leftover_runs(void);

// The run is ending: the removal stops after the directory it is on, so that the run's own
// removal waits for one directory at most.
void stop_removing_leftover_runs(void);

// For tests, which run many launches in one process: the next removal starts unstopped.
void forget_leftover_runs_stop(void);

// Where a run's directory is made: the temporary folder ($TMPDIR when it is an absolute path,
// else /tmp) or, when that file system may not run programs (mounted noexec, as on many
// hardened hosts), a private folder of the user's cache ($XDG_CACHE_HOME when absolute, else
// ~/.cache) named tarvos-onefile. Ends the process with one line when neither will do.
#pragma once

#include <stddef.h>

enum { RUN_PATH_CAPACITY = 4096 };

// Opens the chosen folder and writes its path to `path`; returns the descriptor.
int open_run_location(char path[RUN_PATH_CAPACITY]);

// The user's home folder: $HOME when it is an absolute path, else the user's entry in the
// password database; null when there is none.
const char* home_folder(void);

// Opens the user's cache folder for this launcher, {CACHE_DIR}/tarvos-onefile, making what is
// missing of it with mode 0700. Each folder made or passed below the home folder must belong
// to the user, allow no one else to write and not be a link. Its path goes to `path`.
int open_cache_location(char path[RUN_PATH_CAPACITY]);

// The folder that will hold `directory` (an absolute path strictly below `location`): the
// location opened as the user's environment names it (made, mode 0700, when it is the cache
// folder and missing, as its users expect), then each folder between them opened, or
// made with mode 0700 when missing, as a private folder of the user's (see
// open_cache_location). Its path goes to `parent_path`; returns the descriptor.
int open_parent_below(const char* location, const char* directory, char parent_path[RUN_PATH_CAPACITY]);

// Whether a stored spec's location is the cache folder, which open_parent_below may make.
extern bool location_is_cache_folder;

// Ends the run with one line when the file system of `folder` (whose path `path` names) may not
// run programs.
void require_program_runs(int folder, const char* path);

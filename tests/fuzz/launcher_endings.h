// The launcher's endings turned into returns, so that one process can run the launcher over
// and over. Every failure of the launcher ends the process: exit(2) from the failure module,
// or os_abort where a fixed limit is exceeded. The fuzz target links launcher_endings.cpp in
// place of the fake's abort.cpp and with -Wl,--wrap=exit, so both calls come here and jump
// back to run_to_ending; the launcher's own code is the same as in every other build.
#pragma once

enum class LauncherEnding {
    returned,  // the run returned its exit code
    exited,    // a failure ended it with exit code 2
    aborted,   // a fixed limit ended it through os_abort
};

// Runs `run` and tells how it ended; `*exit_code` is set when it returned. Any exit code but 2
// from inside the run is not an ending the launcher has, and ends the process as a crash.
// Not reentrant; the run must own no objects with destructors when it ends (the launcher's
// code has none).
LauncherEnding run_to_ending(int (*run)(void), int* exit_code);

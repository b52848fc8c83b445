// A main module that is a shared library: loaded into the launcher's own process and its
// run_code called, as a program started from an installed folder would run it. The signals,
// the terminal and the exit status are the application's own; the launcher's directory goes
// at its exit (exit handler) or, when the process is killed, through the reaper.
#pragma once

// Loads the main module and returns what run_code returns.
int run_main_library(int argc, char** argv);

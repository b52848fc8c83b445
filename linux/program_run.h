// A main module that is a program: started from the run's directory as the launcher's child,
// with the launcher's arguments (argv[0] is the program's own path there), environment,
// standard streams and terminal. The launcher forwards SIGINT, SIGTERM, SIGHUP and SIGQUIT
// sent to it, waits, removes the directory and ends as the program ended: with its exit status,
// or killed by the same signal. The program is killed when the launcher is.
#pragma once

// Never returns. The program starts in `start_folder`, or in the launcher's current folder when
// it is null.
[[noreturn]] void run_main_program(int argc, char** argv, const char* start_folder);

// A main module that is a program: started from the run's directory as the launcher's child,
// with the launcher's arguments (argv[0] is the program's own path there), environment,
// standard streams and terminal. The launcher forwards SIGINT, SIGTERM, SIGHUP and SIGQUIT
// sent to it, waits, removes the directory and ends as the program ended: with its exit status,
// or killed by the same signal. The program is killed when the launcher is.
#pragma once

// A cached run's program: nothing is left to remove at its end, so the launcher becomes the
// program (execv, no second process): its signals, terminal and exit status are the program's
// own, as when it is started from an installed folder. `lock` (the descriptor that holds the
// cached directory's shared lock) is handed down as a descriptor the program keeps, so that the
// directory stays held for as long as the program runs. Returns never; a program the system
// refuses ends the run with one line.
[[noreturn]] void become_main_program(char** argv, const char* start_folder, int lock);

// Never returns. The program starts in `start_folder`, or in the launcher's current folder when
// it is null.
[[noreturn]] void run_main_program(int argc, char** argv, const char* start_folder);

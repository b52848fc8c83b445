// The reaper: a process of its own, started right after the run's directory is made, that
// removes the directory once the launcher's process is gone however it went, SIGKILL included.
// It waits on a pipe whose only writing end the launcher keeps (closed on exec, so a program
// the application starts does not keep it open); the end of the pipe is the launcher's end.
#pragma once

// Starts the reaper. A launcher that cannot start one ends with one line, its directory
// removed.
void start_reaper(void);

// The reaper: a process of its own, started right after the run's directory is made, that
// removes the directory once the launcher's process is gone however it went, SIGKILL included.
// It waits on a pipe whose only writing end the launcher keeps (closed on exec, so a program
// the application starts does not keep it open); the end of the pipe is the launcher's end.
#pragma once

// Starts the reaper. A launcher that cannot start one ends with one line, its directory
// removed.
void start_reaper(void);

// At the launcher's end: gives up its writing end of the pipe and tells whether any process
// still holds one. A process the application forked and that has not started another program
// keeps the pipe, and with it the directory it may still use: the reaper removes the directory
// once the last of them is gone. True when there is no reaper.
bool reaper_pipe_released(void);

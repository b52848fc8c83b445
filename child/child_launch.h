// Starting the child instance and waiting for it.
#pragma once

#include <stdint.h>

// Starts the launcher's own file again with the rebuilt command line, this process's
// environment, directory and standard handles; waits for it, runs the cleanup and returns its
// exit code (1 when it cannot be read). A child that cannot be started ends the process.
uint32_t launch_child_and_wait(void);

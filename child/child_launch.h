// Starting the child instance and waiting for it.
#pragma once

#include <stdint.h>

// Starts the launcher's own file again with the rebuilt command line, this process's
// environment, directory and standard handles; waits for it, runs the cleanup and returns its
// exit code (1 when it cannot be read). A child that cannot be started ends the process.
// When the main module is a program, the program itself (main_module_path) is the child,
// started in a job that ends it with the launcher. With start-in-app the child's current
// directory is the extraction directory.
uint32_t launch_child_and_wait(void);

// Between the POSIX staging guard and run_program: the process groups of the programs that
// run while a staging folder exists are announced to its guard, which ends them when the
// packer ends first. Only POSIX code includes this.
#pragma once

#include <sys/types.h>

namespace pack::os {

// The guard's pipe, or -1 when there is none.
void set_program_group_pipe(int fd);

// Tells the guard that the process group GROUP started (STARTED) or has ended.
void announce_program_group(pid_t group, bool started);

}  // namespace pack::os

// Between the Win32 staging and program files: the job objects of the programs that run now,
// so that Ctrl+C or a closed console ends them before the staging folder goes. Only Win32
// code includes this.
#pragma once

#include <windows.h>

namespace pack::os {

void register_program_job(HANDLE job);
void unregister_program_job(HANDLE job);
// Ends every process of every registered job; for the console handler.
void terminate_program_jobs();

}  // namespace pack::os

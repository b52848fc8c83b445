// Console control events and the removal of the extraction directory, shared by the main
// thread and the thread on which the system delivers console events.
#pragma once

#include <stdint.h>

#include <atomic>

#include "platform/os.h"

// A handle of the running child that the cleanup may wait on, end and close: whichever thread
// takes it out of the slot owns it.
extern std::atomic<os_handle> child_process_handle;

// Set once, before the first payload entry is read; the cleanup removes nothing before.
extern std::atomic<bool> extraction_started;

// Registered by the parent instance. Runs the cleanup for Ctrl+C, Ctrl+Break, console close,
// log-off and shutdown, then returns false so that the next handler ends the process.
int console_control_handler(uint32_t event);

// Waits up to 5000 ms for a child still in the slot (ending it if need be), then removes the
// extraction directory this run made (child/extraction_directory_hold.h), retrying for about
// two seconds while something of it stays. Reports nothing.
void cleanup_child_and_directory(void);

// On the main thread, once the cleanup has run: closes the extraction directory's handles, which
// takes the directory itself. Left to the process's end, the directory would outlive the moment
// the process is seen to have ended (wine signals the end before it closes the handles), and
// whoever waited for it would still find the directory there.
void release_extraction_directory(void);

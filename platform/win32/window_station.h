// What the Windows-side tests reach inside the failure dialog: whether the process's window
// station is one a user sees, which decides whether a message box can ever be answered.
#pragma once

#include <windows.h>

// True when this process's window station is visible (WSF_VISIBLE), or when that cannot be
// told; false for a station nobody sees (a service's, a task's that runs whether the user is
// logged on or not). `user32` is the loaded user32.dll.
bool on_a_visible_window_station(HMODULE user32);

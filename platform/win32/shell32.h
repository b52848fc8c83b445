// The three shell32 functions the launcher needs, looked up on first use. Only the parent
// instance ever calls them; the child, which starts the application, never pays for loading
// shell32 and everything shell32 pulls in.
#pragma once

// The address of `name` in shell32.dll from the system directory, or null when it cannot be
// had.
void* shell32_function(const char* name);

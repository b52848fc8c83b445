// What applications do with their own folder and their own libraries, as they do it in an
// installed folder: each line is "NAME ok", or "NAME failed" with the system's error code, or
// "NAME TEXT" with what was found.
#pragma once

#include <wchar.h>

// Lists `folder` three ways (FindFirstFileW, _wfindfirst, std::filesystem), opens it shared for
// reading and writing, watches it for a new file, makes it the current directory, and starts a
// command prompt in it that says where it started.
void report_folder_use(const wchar_t* folder);

// Loads lib.dll by its bare name and asks it whose it is; then calls it through a delay-loaded
// import, as MSVC programs commonly import their own libraries.
void report_library_search(void);

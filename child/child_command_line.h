// The child instance's command line: the parent's arguments after argv[0], behind the
// launcher's own path, each quoted so that the standard splitting gives it back.
#pragma once

#include <stddef.h>
#include <wchar.h>

#include "paths/bounded_text.h"

enum { CHILD_COMMAND_LINE_CAPACITY = 32768 };

// The running executable's path as GetModuleFileNameW reports it; filled on first use.
extern wchar_t own_module_path[PATH_CAPACITY];
extern wchar_t child_command_line[CHILD_COMMAND_LINE_CAPACITY];

// Fills own_module_path when it is still empty; a path that cannot be had ends the process.
void fill_own_module_path(void);

// Splits this process's command line, puts own_module_path in place of argv[0] and joins the
// arguments again into child_command_line, which it returns.
wchar_t* build_child_command_line(void);

// The same with `program` in place of argv[0]: the command line of the application's own
// program, which sees its own path first, as when it is started from its folder.
wchar_t* build_command_line_for(const wchar_t* program);

// Appends one argument to `command_line` (capacity units, terminator included), quoted and
// escaped when it holds a blank, tab, line feed, vertical tab or double quote, or is empty (an
// empty argument becomes ""). Text past the capacity ends the process.
void append_argument(wchar_t* command_line, const wchar_t* argument, size_t capacity);

// Bounded wide-text operations. A capacity counts units, terminator included: a text of n units
// fits when n + 1 <= capacity. Text that does not fit ends the process through a silent abort;
// what was written before stays in the destination.
#pragma once

#include <stddef.h>
#include <wchar.h>

enum {
    PATH_CAPACITY = 4096,          // one path buffer
    PROGRAM_PATH_CAPACITY = 4097,  // program path caches and the launcher directory
};

void copy_wide_bounded(wchar_t* destination, const wchar_t* source, size_t capacity);
void append_wide_bounded(wchar_t* destination, const wchar_t* source, size_t capacity);

// Appends an ASCII text, each byte widened by the C runtime's multibyte conversion; a byte
// that does not become exactly one wide character ends the process.
void append_narrow_widened(wchar_t* destination, const char* source, size_t capacity);

// A heap copy of `text`, or null when it cannot be allocated.
wchar_t* duplicate_wide(const wchar_t* text);

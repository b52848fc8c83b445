// Bounded copy, append and widening append over fixed wide buffers. Operating-system
// independent.
#include "paths/bounded_text.h"

#include <stdlib.h>
#include <string.h>

#include "launcher/failure.h"

// Checks before each write, so nothing is written past CAPACITY. Example: "ab" fits a capacity of
// 3; "abc" aborts at its third character, leaving "ab" unterminated.
void copy_wide_bounded(wchar_t* destination, const wchar_t* source, size_t capacity) {
    size_t n = 0;
    for (; source[n] != 0; ++n) {
        // Written so far, this character and the terminator.
        if (n + 2 > capacity) fail_abort();
        destination[n] = source[n];
    }
    // Covers an empty source, for which the loop never ran.
    if (capacity == 0) fail_abort();
    destination[n] = 0;
}

void append_wide_bounded(wchar_t* destination, const wchar_t* source, size_t capacity) {
    size_t length = wcslen(destination);
    // The destination must already be terminated within CAPACITY; a length that reaches it leaves
    // no room for a terminator.
    if (length >= capacity) fail_abort();
    copy_wide_bounded(destination + length, source, capacity - length);
}

void append_narrow_widened(wchar_t* destination, const char* source, size_t capacity) {
    size_t length = wcslen(destination);
    for (size_t i = 0; source[i] != 0; ++i) {
        const char one[2] = {source[i], 0};
        wchar_t wide[2] = {0, 0};
        // Each byte is converted alone, so only bytes that form a character by themselves pass.
        if (mbstowcs(wide, one, 2) != 1) fail_abort();
        if (length + 2 > capacity) fail_abort();
        destination[length++] = wide[0];
        destination[length] = 0;
    }
}

// The caller owns the copy and releases it with free.
wchar_t* duplicate_wide(const wchar_t* text) {
    size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    wchar_t* copy = (wchar_t*)malloc(bytes);
    if (copy != nullptr) memcpy(copy, text, bytes);
    return copy;
}

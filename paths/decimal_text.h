// Numbers as decimal text, for the few the launcher writes (process ids, times, error codes):
// written here rather than by the C runtime's formatted output, whose implementation would be
// most of the launcher's own code in the stub.
#pragma once

#include <stdint.h>

// Room for any 64-bit value: a sign, 20 digits and the terminator.
enum { DECIMAL_TEXT_CAPACITY = 24 };

// `value` in decimal into `text`, a minus sign first when negative, with zeros in front up to
// `minimum_digits` digits (at most 20). Returns `text`.
char* decimal_text(int64_t value, int minimum_digits, char (&text)[DECIMAL_TEXT_CAPACITY]);

// Small pieces of text the Linux stub makes: UTF-8 from code points, and the random component
// of the names it chooses.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Writes `code` (a Unicode scalar value) as UTF-8 at `out`, which has room for 4 bytes;
// returns the count written.
size_t put_utf8(char* out, uint32_t code);

enum { RANDOM_TEXT_CAPACITY = 12 };

// Eleven characters of the base64url alphabet from the kernel's random source, terminated (the
// {RANDOM} of a spec, and what makes the launcher's own names unguessable). False when the
// system gives no random numbers.
bool random_text(char text[RANDOM_TEXT_CAPACITY]);

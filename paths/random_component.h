// The eleven-character random part of the extraction directory's name: base64url text of
// eight bytes from a 32-bit xorshift generator.
#pragma once

#include <stdint.h>
#include <wchar.h>

enum { RANDOM_COMPONENT_CAPACITY = 12 };  // 11 characters and the terminator

// Pure: the component for `seed` (never 0) written to `result`.
void random_component_from_seed(uint32_t seed, wchar_t result[RANDOM_COMPONENT_CAPACITY]);

// A fresh component, seeded from the performance counter, the process id and a stack address.
void generate_random_component(wchar_t result[RANDOM_COMPONENT_CAPACITY]);

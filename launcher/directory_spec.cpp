// The directory spec of this executable. Operating-system independent.
#include "launcher/directory_spec.h"

#include <stdint.h>

#include "launcher/failure.h"
#include "paths/spec_expansion.h"
#include "platform/os.h"

// Copied unit by unit rather than used in place: the section is UTF-16LE, and wchar_t is wider
// than that on the platforms the logic is tested on.
static wchar_t stored_spec[STORED_SPEC_CAPACITY];
static wchar_t payload_id[PAYLOAD_ID_CAPACITY];
static bool spec_is_stored = false;

// Copies the zero-terminated text that starts at unit `at` into `text`; returns the unit after
// its terminator. A text without a terminator, or one that does not fit, aborts.
static uint64_t copy_text(const uint8_t* bytes, uint64_t units, uint64_t at, wchar_t* text, size_t capacity) {
    for (size_t i = 0;; ++i, ++at) {
        if (at >= units || i >= capacity) fail_abort();
        text[i] = (wchar_t)(bytes[2 * at] | (bytes[2 * at + 1] << 8));
        if (text[i] == 0) return at + 1;
    }
}

const wchar_t* directory_spec(void) {
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    spec_is_stored = false;
    if (!os_settings_section(&bytes, &size)) return DIRECTORY_SPEC;
    if (size % 2 != 0) fail_abort();
    uint64_t units = size / 2;
    uint64_t at = copy_text(bytes, units, 0, stored_spec, STORED_SPEC_CAPACITY);
    at = copy_text(bytes, units, at, payload_id, PAYLOAD_ID_CAPACITY);
    if (at != units) fail_abort();
    spec_is_stored = true;
    return stored_spec;
}

bool directory_spec_is_stored(void) { return spec_is_stored; }

const wchar_t* stored_payload_id(void) { return payload_id; }

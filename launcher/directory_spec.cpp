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
static wchar_t options[OPTIONS_CAPACITY];
static bool failure_dialog;
static bool main_is_program;
static bool start_in_app;

// Copies the zero-terminated text that starts at unit `at` into `text`; returns the unit after
// its terminator. A text without a terminator, or one that does not fit, aborts.
static uint64_t copy_text(const uint8_t* bytes, uint64_t units, uint64_t at, wchar_t* text, size_t capacity) {
    for (size_t i = 0;; ++i, ++at) {
        if (at >= units || i >= capacity) fail_abort();
        text[i] = (wchar_t)(bytes[2 * at] | (bytes[2 * at + 1] << 8));
        if (text[i] == 0) return at + 1;
    }
}

static bool same_text(const wchar_t* a, size_t length, const wchar_t* b) {
    for (size_t i = 0; i < length; ++i) {
        if (b[i] == 0 || a[i] != b[i]) return false;
    }
    return b[length] == 0;
}

// Takes the options text: names separated by single blanks. A name this launcher does not know
// aborts, as any other content the packer never writes.
static void take_options(void) {
    size_t start = 0;
    for (size_t i = 0;; ++i) {
        if (options[i] != L' ' && options[i] != 0) continue;
        if (same_text(options + start, i - start, L"failure-dialog")) {
            failure_dialog = true;
        } else if (same_text(options + start, i - start, L"program")) {
            main_is_program = true;
        } else if (same_text(options + start, i - start, L"start-in-app")) {
            start_in_app = true;
        } else {
            fail_abort();
        }
        if (options[i] == 0) return;
        start = i + 1;
    }
}

const wchar_t* directory_spec(void) {
    failure_dialog = main_is_program = start_in_app = false;
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    spec_is_stored = false;
    if (!os_settings_section(&bytes, &size)) return DIRECTORY_SPEC;
    if (size % 2 != 0) fail_abort();
    uint64_t units = size / 2;
    uint64_t at = copy_text(bytes, units, 0, stored_spec, STORED_SPEC_CAPACITY);
    at = copy_text(bytes, units, at, payload_id, PAYLOAD_ID_CAPACITY);
    // The options text is the third, when there is one: sections of executables packed before
    // there were options hold two texts and are read as they always were.
    if (at != units) {
        at = copy_text(bytes, units, at, options, OPTIONS_CAPACITY);
        if (at != units) fail_abort();
        take_options();
    }
    spec_is_stored = true;
    return stored_spec;
}

bool directory_spec_is_stored(void) { return spec_is_stored; }

bool stored_failure_dialog(void) { return failure_dialog; }

bool stored_main_is_program(void) { return main_is_program; }

bool stored_start_in_app(void) { return start_in_app; }

const wchar_t* stored_payload_id(void) { return payload_id; }

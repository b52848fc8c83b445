// Which directory spec this executable expands: the one the packer stored in its settings
// section, or the built-in one; and the payload id stored beside it.
#pragma once

#include <wchar.h>

enum {
    // A stored spec holds at most 1023 units and its terminator.
    STORED_SPEC_CAPACITY = 1024,
    // The payload id is 16 hex digits; room for a longer one of a later packer.
    PAYLOAD_ID_CAPACITY = 65,
};

// The spec of the executable's settings section, or DIRECTORY_SPEC when the executable has no
// settings. The section holds two UTF-16LE texts, each ending in a zero unit: the spec, then
// the payload id. A section that holds anything else, or texts that do not fit, ends the
// process through abort: the packer never writes one, so the file was changed after packing.
const wchar_t* directory_spec(void);

// True when directory_spec found a settings section: the spec is the packer's, not built in.
bool directory_spec_is_stored(void);

// The payload id read by directory_spec; empty for an executable without settings.
const wchar_t* stored_payload_id(void);

// Which directory spec this executable expands: the one the packer stored in its settings
// section, or the built-in one; and the payload id stored beside it.
#pragma once

#include <wchar.h>

enum {
    // A stored spec holds at most 1023 units and its terminator.
    STORED_SPEC_CAPACITY = 1024,
    // The payload id is 16 hex digits; room for a longer one of a later packer.
    PAYLOAD_ID_CAPACITY = 65,
    // The options text: a few names.
    OPTIONS_CAPACITY = 256,
};

// The spec of the executable's settings section, or DIRECTORY_SPEC when the executable has no
// settings. The section holds two or three UTF-16LE texts, each ending in a zero unit: the
// spec, the payload id, and then, in an executable packed with an option, the options text:
// option names separated by single blanks ("failure-dialog", "program", "start-in-app"). A
// section that holds anything else, texts that do not fit, or an option this launcher does not
// know, ends the process through abort: the packer never writes one, so the file was changed
// after packing. Read first thing in a run, before anything can fail with a message.
const wchar_t* directory_spec(void);

// True when directory_spec found a settings section: the spec is the packer's, not built in.
bool directory_spec_is_stored(void);

// Whether the options text names failure-dialog (--failure-dialog): a failure line that no
// standard stream would show is shown in a message box too. False until directory_spec ran.
bool stored_failure_dialog(void);

// Whether the options text names program: the main module is a program of its own, which the
// launcher starts as its child, rather than a library it loads. False until directory_spec ran.
bool stored_main_is_program(void);

// Whether the options text names start-in-app (--start-in app): the application starts with the
// extraction directory as its current directory. False until directory_spec ran.
bool stored_start_in_app(void);

// The payload id read by directory_spec; empty for an executable without settings.
const wchar_t* stored_payload_id(void);

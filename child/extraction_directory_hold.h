// How the run holds the extraction directory it made, and how it takes it for removal.
#pragma once

#include "platform/os.h"

// From its creation to the removal, the run holds the directory the plain way
// (extraction_directory_handle, not shared for deletion): nobody can rename, replace or remove
// it while the application runs, and every ordinary open of the application's (listing the
// folder, opening it shared for reading and writing, watching it, making it a current
// directory) still succeeds. A hold with the right to delete would refuse each of those, since
// they do not share deletion.
//
// For the removal the run trades the plain hold for one that may delete: it closes the plain
// handle, opens the directory again by its name, never through a link, and keeps what it opened
// only when it is the directory held before (same volume and file index, taken at creation into
// extraction_directory_identity). Either thread of the cleanup may ask; the trade is made once
// and both get its result.
struct extraction_directory_for_removal {
    // The directory to remove through, or OS_INVALID_HANDLE when nothing of ours is to be removed
    // (no directory made, or another one stands at the name now).
    os_handle handle;
    // Whether `handle` may delete the directory itself. False when another process still has it
    // open without sharing deletion (one the application started, whose current directory it
    // is) after a short wait: `handle` is then the plain hold again, through which what is in the
    // directory can go, and the empty directory stays behind.
    bool deletable;
};
extraction_directory_for_removal take_extraction_directory_for_removal(void);

// Closes whatever hold the run still has on the directory; with the handle that may delete it
// goes the directory itself, where the system deletes on the last close.
void release_extraction_directory_holds(void);

// Forgets the trade, for tests that make several runs in one process.
void forget_extraction_directory_trade(void);

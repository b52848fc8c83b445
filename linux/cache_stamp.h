// The stamp of a cached directory on Linux: the last file written into it (it replaces the
// empty mark of making, in one rename), naming the payload, the launcher file that unpacked it,
// the boot it was written in, and every entry with its size in stream order. A directory is
// complete when its stamp names this payload and either was written in this boot (the files
// written before it are then in the page cache, whatever the disk got) or every listed file is
// there with its size. Checking it reads one file and, after a restart, each file's metadata.
#pragma once

#include <stdint.h>

#include "linux/run_location.h"

// Starts the list of a new extraction.
void linux_stamp_begin(void);

// Lists one written entry; `name` relative to the directory, with slashes.
void linux_stamp_add_entry(const char* name, uint64_t size);

// Writes the stamp into `directory` (a temporary name, then renamed over the mark): `payload_id`
// and `launcher` (the launcher file's path) with this boot's id. Ends the run with one line when
// it cannot.
void linux_stamp_write(int directory, const char* payload_id, const char* launcher);

enum stamp_verdict {
    STAMP_COMPLETE,      // this payload, whole: run from it
    STAMP_REPLACEABLE,   // ours, but another payload of the same launcher file, or files missing
    STAMP_OTHER_LAUNCHER,  // a complete directory another launcher file unpacked
    STAMP_NOT_OURS,      // no stamp or mark of ours: not a directory a start made
};

// Judges the directory held by `directory`. For STAMP_COMPLETE the first entry's name (the
// main module) goes to `first_entry`; for STAMP_OTHER_LAUNCHER the other launcher's path goes
// there.
stamp_verdict linux_stamp_check(int directory, const char* payload_id, const char* launcher,
                                char first_entry[RUN_PATH_CAPACITY]);

// The copy of the launcher that a cached start, ending before its removals were done, leaves
// them to: when it is started, and how it knows it is one.
#pragma once

#include <stdint.h>
#include <wchar.h>

// Room for the value the copy is given: a process id, a payload id and a directory.
enum { LEFTOVER_COPY_VALUE_CAPACITY = 4096 + 64 };

// Whether the folder of the cached `directory` may hold something for the removals to do:
// a sibling being filled or set aside (`directory` then ".new-" or ".old-"), and with
// `keeps_newest` (the folder of --cache) more versions of the same name than the two kept, or
// such a sibling of any of them. One listing of the folder; true when it cannot be listed.
bool leftovers_may_remain(const wchar_t* directory, bool keeps_newest);

// The value that makes a copy of the launcher do the removals of the start `process_id`, whose
// payload is `payload_id`, for the cached `directory` as that start expanded it:
// "PROCESS_ID PAYLOAD_ID DIRECTORY". False when it does not fit.
bool format_leftover_copy_value(wchar_t* value, uint32_t process_id, const wchar_t* payload_id,
                                const wchar_t* directory);

// Whether `value` is one format_leftover_copy_value made for a start of an executable with
// this `payload_id` whose directory has the last component of `expected_directory` (the spec's
// expansion in the copy's own environment, which the application may have changed); then the
// directory the start used is copied to `directory` (PATH_CAPACITY units). Anything else, a
// bare "1" that a user's environment holds among them, is no such value.
bool parse_leftover_copy_value(const wchar_t* value, const wchar_t* payload_id, const wchar_t* expected_directory,
                               wchar_t* directory);

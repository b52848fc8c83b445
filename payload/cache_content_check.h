// Comparing a cached extraction directory with the payload, byte for byte: done once after the
// system has started again, when a power loss may have kept files' sizes and lost their content
// (payload/cache_stamp.h, stamp_needs_content_check).
#pragma once

#include <wchar.h>

// True when every entry of the payload is a file below `directory` with exactly the payload's
// content. Decodes the whole payload with the reader and reads every file once; a file that
// cannot be opened or read counts as different. Ends the run as the unpacking would when the
// payload itself cannot be decoded or memory cannot be had.
bool cache_content_matches_payload(const wchar_t* directory);

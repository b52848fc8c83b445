// Comparing a cached extraction directory with the payload, byte for byte: done once after the
// system has started again, when a power loss may have kept files' sizes and lost their content
// (cache/cache_stamp.h, stamp_needs_content_check).
#pragma once

#include <wchar.h>

enum ContentComparison {
    // Every entry of the payload is a file below the directory with exactly its content.
    CONTENT_SAME,
    // A file differs, is missing, or cannot be read.
    CONTENT_DIFFERS,
    // A file cannot be opened because another process holds it without sharing it (a start
    // that runs from the directory, say): no difference, and no proof of sameness either.
    CONTENT_IN_USE,
};

// Compares every entry of the payload with its file below `directory`. Decodes the payload with
// the reader and reads every file once, stopping at the first difference or file in use. Ends
// the run as the unpacking would when the payload itself cannot be decoded or memory cannot be
// had.
ContentComparison cache_content_matches_payload(const wchar_t* directory);

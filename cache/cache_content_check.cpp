// Comparing a cached extraction directory with the payload. Operating-system independent.
#include "cache/cache_content_check.h"

#include <stdint.h>
#include <string.h>

#include "paths/bounded_text.h"
#include "payload/extraction.h"
#include "payload/payload_reader.h"
#include "platform/os.h"

static uint8_t payload_chunk[COPY_CHUNK_SIZE];
static uint8_t file_chunk[COPY_CHUNK_SIZE];

// Reads exactly `size` bytes; false when the file ends before or cannot be read.
static bool read_whole_chunk(os_handle file, uint8_t* bytes, uint32_t size) {
    for (uint32_t got = 0; got < size;) {
        uint32_t read = 0;
        if (!os_read_file(file, bytes + got, size - got, &read) || read == 0) return false;
        got += read;
    }
    return true;
}

// Compares the next `size` payload bytes with the file at `path`. The first difference ends
// the comparison: the stream is left where it stands, the reader starting afresh for the
// unpacking that follows.
static ContentComparison file_matches(const wchar_t* path, uint64_t size) {
    os_handle file = os_open_file_for_reading(path);
    if (file == OS_INVALID_HANDLE) {
        uint32_t error = os_last_error();
        // Sharing and lock violations: held by another process, not lost.
        return error == OS_ERROR_SHARING_VIOLATION || error == 33 ? CONTENT_IN_USE : CONTENT_DIFFERS;
    }
    bool same = true;
    while (same && size > 0) {
        uint32_t chunk = size < COPY_CHUNK_SIZE ? (uint32_t)size : (uint32_t)COPY_CHUNK_SIZE;
        const void* expected = read_payload_view(payload_chunk, chunk);
        same = read_whole_chunk(file, file_chunk, chunk) && memcmp(expected, file_chunk, chunk) == 0;
        size -= chunk;
    }
    // Nothing may follow the payload's bytes.
    uint32_t read = 0;
    same = same && os_read_file(file, file_chunk, 1, &read) && read == 0;
    os_close_handle(file);
    return same ? CONTENT_SAME : CONTENT_DIFFERS;
}

ContentComparison cache_content_matches_payload(const wchar_t* directory) {
    static wchar_t path[PATH_CAPACITY];
    size_t directory_length = wcslen(directory);
    ContentComparison same = CONTENT_SAME;
    open_payload_reader();
    while (same == CONTENT_SAME && read_entry_name()) {
        uint8_t size_bytes[8];
        read_payload_bytes(size_bytes, 8);
        uint64_t size = 0;
        for (int i = 7; i >= 0; --i) size = (size << 8) | size_bytes[i];
        size_t name_length = wcslen(entry_name);
        if (directory_length + 1 + name_length + 1 > PATH_CAPACITY) {
            same = CONTENT_DIFFERS;
            break;
        }
        wmemcpy(path, directory, directory_length);
        path[directory_length] = L'\\';
        wmemcpy(path + directory_length + 1, entry_name, name_length + 1);
        same = file_matches(path, size);
    }
    close_payload_reader();
    return same;
}

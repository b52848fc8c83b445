// Payload streams, frames and blocks made for tests, by libzstd with the launcher's frame
// parameters. Builds natively and for Windows.
#pragma once

#include <string>
#include <vector>

struct Entry {
    std::wstring name;
    std::string content;
};

// Entries one after another, then the terminator.
std::string payload_stream(const std::vector<Entry>& entries, bool terminator = true);

// One zstd frame of `content`: no content size, no checksum, window log `window_log`.
std::string zstd_frame(const std::string& content, int window_log = 27, int level = 3);

// "QVZ", the frame, two zero bytes, the trailer.
std::string payload_block_of(const std::string& frame);

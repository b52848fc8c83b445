// The progress line while packing: "packing: F/N files, X/Y MB, Z MB/s", rewritten in place
// with a carriage return, at most four times a second. Only for a terminal on standard error:
// a log or a pipe gets nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <chrono>

namespace pack {

class Progress {
public:
    // ENABLED false: every call does nothing. VERB starts the line ("signing: ...").
    Progress(bool enabled, size_t files_total, uint64_t bytes_total, const char* verb = "packing");
    // Ends a line left open (packing failed), so the error starts on a line of its own.
    ~Progress();

    void add_bytes(uint64_t bytes);
    void file_done();
    // Shows the final state and ends the line.
    void finish();

private:
    void show(bool force);

    bool enabled_;
    const char* verb_;
    size_t files_total_;
    uint64_t bytes_total_;
    size_t files_done_ = 0;
    uint64_t bytes_done_ = 0;
    size_t last_length_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_shown_;
};

}  // namespace pack

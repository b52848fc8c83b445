/*
 * Accumulates file and byte counts and redraws a single status line on standard error, each
 * drawing starting with a carriage return so it overwrites the one before. add_bytes and file_done
 * redraw only when 250 ms have passed since the last drawing. finish forces a last drawing, ends
 * the line and disables the object, so the destructor then adds no second newline.
 */
#include "pack/progress.h"

#include <stdio.h>

#include <string>

#include "pack/os/os.h"

namespace pack {

namespace {
constexpr auto kInterval = std::chrono::milliseconds(250);
}

Progress::Progress(bool enabled, size_t files_total, uint64_t bytes_total, const char* verb)
    : enabled_(enabled), verb_(verb), files_total_(files_total), bytes_total_(bytes_total) {
    start_ = std::chrono::steady_clock::now();
    // Backdated by one interval so that the very first update is drawn at once.
    last_shown_ = start_ - kInterval;
}

Progress::~Progress() {
    if (enabled_ && last_length_ > 0) os::write_standard_error("\n", 1);
}

void Progress::add_bytes(uint64_t bytes) {
    if (!enabled_) return;
    bytes_done_ += bytes;
    show(false);
}

void Progress::file_done() {
    if (!enabled_) return;
    ++files_done_;
    show(false);
}

void Progress::finish() {
    if (!enabled_) return;
    show(true);
    os::write_standard_error("\n", 1);
    enabled_ = false;
}

void Progress::show(bool force) {
    auto now = std::chrono::steady_clock::now();
    if (!force && now - last_shown_ < kInterval) return;
    last_shown_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    double mb = bytes_done_ / 1e6;
    char text[160];
    int n = snprintf(text, sizeof text, "\r%s: %zu/%zu files, %.1f/%.1f MB, %.1f MB/s", verb_, files_done_, files_total_,
                     mb, bytes_total_ / 1e6, seconds > 0 ? mb / seconds : 0.0);
    if (n < 0) return;
    // snprintf returns the untruncated length, so a longer line is cut to what the buffer holds,
    // less its terminating zero.
    std::string line(text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
    size_t length = line.size();
    // Blank out what a longer previous line left behind.
    if (length < last_length_) line.append(last_length_ - length, ' ');
    // The unpadded length is kept, so the trailing blanks are not counted when the next, shorter
    // line is compared with this one.
    last_length_ = length;
    os::write_standard_error(line.data(), line.size());
}

}  // namespace pack

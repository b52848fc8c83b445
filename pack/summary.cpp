/*
 * Builds the line a finished build reports and prints it: size_text turns byte counts into decimal
 * units, summary_text and unreadable_summary_text assemble the sentence around those sizes, and
 * print_summary puts the program name in front and writes it to standard error. payload_stats gets
 * its counts by reading the block back through read_payload, one entry at a time, so the figures
 * describe the block itself.
 */
#include "pack/summary.h"

#include <stdio.h>

#include "pack/error.h"
#include "pack/os/os.h"

namespace pack {

std::string size_text(uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* const units[] = {"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    // Values below 1000 have already returned, so the search starts in kB.
    value /= 1000;
    // Move up while the value would print as 1000.0 or more in this unit.
    while (value >= 999.95 && unit + 1 < sizeof units / sizeof units[0]) {
        // Example: 999,960 bytes is 999.96 kB, which would print as "1000.0 kB"; one more step
        // gives 0.99996 MB, printed "1.0 MB". Past TB the loop stops and the number simply grows.
        value /= 1000;
        ++unit;
    }
    char text[64];
    snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string summary_text(const std::string& output, uint64_t output_size, const PayloadStats& stats) {
    std::string text = "wrote " + printable(output) + " (" + size_text(output_size) + "): " +
                       std::to_string(stats.files) + (stats.files == 1 ? " file, " : " files, ") +
                       size_text(stats.original_bytes) + " compressed to " + size_text(stats.block_bytes);
    // An empty payload has no original bytes, so the percentage is left out rather than divided by
    // zero. Example: a block of 24,100 bytes for 52,300 original bytes gives " (46.1%)".
    if (stats.original_bytes > 0) {
        char percent[32];
        snprintf(percent, sizeof percent, " (%.1f%%)", 100.0 * static_cast<double>(stats.block_bytes) /
                                                          static_cast<double>(stats.original_bytes));
        text += percent;
    }
    return text;
}

std::string unreadable_summary_text(const std::string& output, uint64_t output_size, uint64_t block_size,
                                    const std::string& problem) {
    return "wrote " + printable(output) + " (" + size_text(output_size) + ") around a block of " +
           size_text(block_size) + " that is not a readable payload: " + problem;
}

void print_summary(const std::string& text) {
    std::string line = std::string(kProgramName) + ": " + printable(text, PathStyle::windows) + "\n";
    os::write_standard_error(line.data(), line.size());
}

PayloadStats payload_stats(ByteView block, const std::string& what, NameRules name_rules) {
    PayloadStats stats;
    stats.block_bytes = block.size;
    // Each entry read calls the lambda, which counts it and adds its size; a block that is no
    // payload throws, and no stats are returned.
    read_payload(
        frame_of_block(block, what), what,
        [&](const PayloadEntry& entry) {
            ++stats.files;
            stats.original_bytes += entry.size;
        },
        nullptr, name_rules);
    return stats;
}

}  // namespace pack

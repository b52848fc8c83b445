// The line a successful build, block or embed ends with on standard error (unless --quiet), so
// that a script's log says what was made: the output, its size, and what its payload holds.
//
//   tarvos-onefile: wrote hello.exe (190.5 kB): 3 files, 52.3 kB compressed to 24.1 kB (46.1%)
#pragma once

#include <stdint.h>

#include <string>

#include "pack/block_reader.h"

namespace pack {

struct PayloadStats {
    uint64_t files = 0;
    uint64_t original_bytes = 0;  // the files' contents
    uint64_t block_bytes = 0;     // the payload block that holds them
};

// BYTES for people, in decimal units as the progress line has them: "0 bytes", "1 byte",
// "999 bytes", "1.0 kB", "52.3 kB", "1.2 MB", "3.0 GB".
std::string size_text(uint64_t bytes);

// "wrote OUTPUT (SIZE): N files, ORIGINAL compressed to BLOCK (P%)"; the percentage is left
// out for an empty payload.
std::string summary_text(const std::string& output, uint64_t output_size, const PayloadStats& stats);

// For an executable whose block (embed takes any) is no payload the launcher can read:
// "wrote OUTPUT (SIZE) around a block of SIZE that is not a readable payload: PROBLEM".
std::string unreadable_summary_text(const std::string& output, uint64_t output_size, uint64_t block_size,
                                    const std::string& problem);

// Writes "tarvos-onefile: TEXT" and a line end on standard error.
void print_summary(const std::string& text);

// The stats of a block by reading it back; PackError "WHAT: PROBLEM" when it is no payload.
PayloadStats payload_stats(ByteView block, const std::string& what, NameRules name_rules = NameRules::kWindows);

}  // namespace pack

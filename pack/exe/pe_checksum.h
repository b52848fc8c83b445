// The PE image checksum (OPTIONAL_HEADER.CheckSum): the file read as little-endian 16-bit
// words (a last odd byte as a word with a zero high byte), the checksum field itself taken
// as zero, added with the carries folded back in, plus the file's length.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace pack::exe {

class PeChecksum {
public:
    // The next SIZE bytes of the file.
    void add(const uint8_t* data, size_t size);
    // The next COUNT bytes of the file, all zero (they add nothing but move the position).
    void skip_zeros(uint64_t count) { odd_ ^= (count & 1) != 0; }
    // The next bytes of the file are those OTHER summed. Both this position and OTHER's start
    // must be even (every section's raw data starts at an even offset); std::logic_error if not.
    void add_sum_of(const PeChecksum& other);

    // The checksum of a file of FILE_SIZE bytes whose bytes were all given, in order.
    uint32_t value(uint64_t file_size) const;

private:
    uint64_t sum_ = 0;  // of 16-bit words; folded only at the end, which gives the same result
    bool odd_ = false;  // position is in the middle of a word
};

}  // namespace pack::exe

#include "pack/exe/pe_checksum.h"

#include <stdexcept>

namespace pack::exe {

void PeChecksum::add(const uint8_t* data, size_t size) {
    size_t i = 0;
    if (odd_ && size > 0) {
        sum_ += static_cast<uint64_t>(data[0]) << 8;
        odd_ = false;
        i = 1;
    }
    // A 64-bit sum of 16-bit words cannot overflow for any file a PE can describe.
    for (; i + 1 < size; i += 2) sum_ += static_cast<uint64_t>(data[i]) | (static_cast<uint64_t>(data[i + 1]) << 8);
    if (i < size) {
        sum_ += data[i];
        odd_ = true;
    }
}

void PeChecksum::add_sum_of(const PeChecksum& other) {
    // Word boundaries agree only when OTHER's first byte starts a word here too.
    if (odd_) throw std::logic_error("checksum parts must start at even offsets");
    sum_ += other.sum_;
    odd_ = other.odd_;
}

uint32_t PeChecksum::value(uint64_t file_size) const {
    uint64_t sum = sum_;
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint32_t>(sum + file_size);
}

}  // namespace pack::exe

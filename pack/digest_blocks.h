// The 64-byte blocks that SHA-1 and SHA-256 consume: what is added is cut into whole blocks for
// the rounds, the rest kept for the next call, and the message ends in the padding and its
// length in bits, as both standards (FIPS 180-4) end it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace pack {

class DigestBlocks {
public:
    // Passes every whole block of DATA, after what the last call kept, to ROUNDS(blocks, count).
    template <typename Rounds>
    void add(const uint8_t* data, size_t size, Rounds rounds) {
        total_bytes_ += size;
        if (pending_size_ > 0) {
            size_t take = size < 64 - pending_size_ ? size : 64 - pending_size_;
            memcpy(pending_ + pending_size_, data, take);
            pending_size_ += take;
            data += take;
            size -= take;
            if (pending_size_ < 64) return;
            rounds(pending_, 1);
            pending_size_ = 0;
        }
        if (size >= 64) rounds(data, size / 64);
        memcpy(pending_, data + size / 64 * 64, size % 64);
        pending_size_ = size % 64;
    }

    // Adds the padding and the length, which leaves no block behind.
    template <typename Rounds>
    void finish(Rounds rounds) {
        uint64_t bits = total_bytes_ * 8;
        uint8_t pad[72] = {0x80};
        size_t pad_size = (pending_size_ < 56 ? 56 : 120) - pending_size_;
        for (int i = 0; i < 8; ++i) pad[pad_size + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        add(pad, pad_size + 8, rounds);
    }

private:
    uint8_t pending_[64];
    size_t pending_size_ = 0;
    uint64_t total_bytes_ = 0;
};

}  // namespace pack

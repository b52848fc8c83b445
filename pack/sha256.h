// SHA-256 (FIPS 180-4), for naming a payload block by its content: fed in pieces of any size,
// so a block of hundreds of megabytes is hashed while it is read.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>

#include "pack/digest_blocks.h"

namespace pack {

class Sha256 {
public:
    Sha256();
    void add(const uint8_t* data, size_t size);
    // The digest of everything added; the object is spent afterwards.
    std::array<uint8_t, 32> finish();

private:
    void compress(const uint8_t* chunk);        // the portable rounds
    void compress_blocks(const uint8_t* blocks, size_t count);  // the processor's rounds where it has them
    uint32_t state_[8];
    DigestBlocks blocks_;
};

// Whether the digests use the processor's SHA extensions where it has them (the default), for
// tests that hold the two ways against each other; returns the setting before.
bool sha256_uses_processor_extensions(bool use);

}  // namespace pack

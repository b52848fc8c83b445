// SHA-1 (FIPS 180-4), for the Authenticode digests that older signers still write: a signature
// made with SHA-1 is checked, not trusted for more than that (see sign/authenticode.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>

#include "pack/digest_blocks.h"

namespace pack {

class Sha1 {
public:
    Sha1();
    void add(const uint8_t* data, size_t size);
    // The digest of everything added; the object is spent afterwards.
    std::array<uint8_t, 20> finish();

private:
    void compress(const uint8_t* chunk);
    uint32_t state_[5];
    DigestBlocks blocks_;
};

}  // namespace pack

/*
 * SHA-1 over input fed in pieces of any size. DigestBlocks gathers whole 64-byte blocks and hands
 * them, possibly several at once, to compress, which folds each block into the five-word state.
 * finish lets DigestBlocks hand over the blocks that end the message, then writes the state out
 * big-endian.
 */
#include "pack/sha1.h"

#include <string.h>

namespace pack {

namespace {

// Callers pass only 1, 5 and 30, so neither shift is by 32.
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

Sha1::Sha1() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0} {}

void Sha1::compress(const uint8_t* chunk) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        // Message words are read big-endian, four bytes each.
        w[i] = uint32_t{chunk[4 * i]} << 24 | uint32_t{chunk[4 * i + 1]} << 16 | uint32_t{chunk[4 * i + 2]} << 8 |
               chunk[4 * i + 3];
    }
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        // Four groups of 20 rounds, each with its own function and constant; the second and fourth
        // groups share the parity function.
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5a827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ed9eba1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdc;
        } else {
            f = b ^ c ^ d;
            k = 0xca62c1d6;
        }
        uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
}

void Sha1::add(const uint8_t* data, size_t size) {
    blocks_.add(data, size, [this](const uint8_t* block, size_t count) {
        for (; count > 0; --count, block += 64) compress(block);
    });
}

std::array<uint8_t, 20> Sha1::finish() {
    blocks_.finish([this](const uint8_t* block, size_t count) {
        for (; count > 0; --count, block += 64) compress(block);
    });
    std::array<uint8_t, 20> digest;
    for (int i = 0; i < 5; ++i) {
        // Word i gives bytes 4i to 4i+3 of the digest, highest byte first.
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (24 - 8 * j));
    }
    return digest;
}

}  // namespace pack

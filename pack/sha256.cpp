/*
 * SHA-256 with two interchangeable compression paths: the portable rounds in compress, and, on
 * x86-64 builds with GCC-style compilers, the processor's SHA instructions. g_use_extensions is
 * set from CPUID during static initialization and is read on every call of compress_blocks to pick
 * the path. sha256_uses_processor_extensions can turn that path off and on again for tests. Both
 * paths update the same eight-word state, so the choice can change between blocks without changing
 * the digest. Input reaches them in 64-byte blocks through DigestBlocks, as in the SHA-1 code.
 */
#include "pack/sha256.h"

#include <string.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define PACK_SHA256_EXTENSIONS 1
#endif

namespace pack {

namespace {

// One constant per round: compress reads them one at a time, and the extension path reads four at
// a time, starting at kRound[4 * group].
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

#ifdef PACK_SHA256_EXTENSIONS
// The processor's SHA extensions (CPUID leaf 7, EBX bit 29) do the rounds about twenty times
// as fast as the code below: what makes checking the signatures of a large application cost
// little next to packing it.
bool processor_has_sha_extensions() {
    unsigned a, b, c, d;
    // A processor that lacks leaf 7 yields false here.
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    if (!(b & (1u << 29))) return false;
    // SSSE3 and SSE4.1 for the shuffles and blends around the rounds.
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    return (c & (1u << 9)) && (c & (1u << 19));
}

bool g_use_extensions = processor_has_sha_extensions();

// COUNT chunks of 64 bytes into STATE, with the SHA extensions. They keep the state as the
// halves ABEF and CDGH, and take the message four words at a time.
__attribute__((target("sha,ssse3,sse4.1"))) void compress_with_extensions(uint32_t state[8], const uint8_t* data,
                                                                             size_t count) {
    // Shuffle mask that reverses the bytes within each 32-bit lane, turning the block's big-endian
    // words into numbers.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    // Register names list lanes from highest to lowest, so state_ loads as dcba and hgfe. These
    // shuffles, and the align and blend below, regroup the lanes into ABEF and CDGH.
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    // The state stays in registers across all COUNT blocks and is stored back only after the last
    // one.
    for (; count > 0; --count, data += 64) {
        const __m128i abef_before = abef, cdgh_before = cdgh;
        __m128i w[4];
        for (int i = 0; i < 4; ++i) {
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byte_swap);
        }
        // Sixteen groups of four rounds make the 64 rounds. w is a ring of four vectors, and slot
        // group % 4 holds words 4*group to 4*group+3.
        for (int group = 0; group < 16; ++group) {
            __m128i& words = w[group % 4];
            if (group >= 4) {
                // w[t] from w[t-16], w[t-15], w[t-7] and w[t-2], four at a time.
                const __m128i& before1 = w[(group + 3) % 4];
                const __m128i& before2 = w[(group + 2) % 4];
                // The slot still holds the words of group-4; msg1 mixes in the next slot, which is
                // one group later. The align takes words t-7 to t-4 as the last three words of
                // group-2 followed by the first word of group-1.
                words = _mm_add_epi32(_mm_sha256msg1_epu32(words, w[(group + 1) % 4]),
                                      _mm_alignr_epi8(before1, before2, 4));
                words = _mm_sha256msg2_epu32(words, before1);
            }
            __m128i message = _mm_add_epi32(
                words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * group])));
            // Each rnds2 does two rounds from the low two words of MESSAGE; the 0x0E shuffle moves
            // the upper two words down for the second pair of rounds.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }
    // Undoes the regrouping, so that state_ again holds a to h in order.
    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}
#endif

}  // namespace

bool sha256_uses_processor_extensions(bool use) {
#ifdef PACK_SHA256_EXTENSIONS
    bool before = g_use_extensions;
    // Asking for the extensions on a processor without them still leaves the portable path in use.
    g_use_extensions = use && processor_has_sha_extensions();
    return before;
#else
    (void)use;
    // Builds without the extension path always use the portable rounds.
    return false;
#endif
}

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::compress_blocks(const uint8_t* blocks, size_t count) {
#ifdef PACK_SHA256_EXTENSIONS
    // Checked on every call, so a setting changed through sha256_uses_processor_extensions also
    // applies to objects already in use.
    if (g_use_extensions) return compress_with_extensions(state_, blocks, count);
#endif
    for (; count > 0; --count, blocks += 64) compress(blocks);
}

void Sha256::compress(const uint8_t* chunk) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        w[i] = uint32_t{chunk[4 * i]} << 24 | uint32_t{chunk[4 * i + 1]} << 16 | uint32_t{chunk[4 * i + 2]} << 8 |
               chunk[4 * i + 3];
    }
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; ++i) {
        // t1 and t2 combine the big sigmas of e and a with the choice and majority functions; in
        // the shift that follows, only a and e take new values.
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

void Sha256::add(const uint8_t* data, size_t size) {
    blocks_.add(data, size, [this](const uint8_t* block, size_t count) { compress_blocks(block, count); });
}

std::array<uint8_t, 32> Sha256::finish() {
    blocks_.finish([this](const uint8_t* block, size_t count) { compress_blocks(block, count); });
    std::array<uint8_t, 32> digest;
    // Byte i of the digest is byte i % 4, highest first, of word i / 4.
    for (int i = 0; i < 32; ++i) digest[i] = static_cast<uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

}  // namespace pack

// The PE checksum: equal to the one GNU ld wrote into the real stub, and the same when the
// file is given in pieces of any size and parity as the exe writer gives it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "pack/exe/le.h"
#include "pack/exe/pe_checksum.h"

namespace pack::exe {
namespace {

// The classic formulation: fold after every word, then add the length.
uint32_t reference_checksum(std::vector<uint8_t> bytes, size_t checksum_at) {
    put32(&bytes[checksum_at], 0);
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t word = bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
        sum += word;
        sum = (sum & 0xffff) + (sum >> 16);
    }
    sum = (sum & 0xffff) + (sum >> 16);
    return sum + static_cast<uint32_t>(bytes.size());
}

TEST(PeChecksum, MatchesTheChecksumTheLinkerWroteIntoTheStub) {
    std::ifstream in(PACK_EXE_TEST_STUB, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    ASSERT_GT(bytes.size(), 0x200u);
    size_t checksum_at = get32(&bytes[0x3c]) + 4 + 20 + 64;
    uint32_t written = get32(&bytes[checksum_at]);
    ASSERT_NE(written, 0u) << "the linker did not set a checksum to compare with";
    put32(&bytes[checksum_at], 0);
    PeChecksum sum;
    sum.add(bytes.data(), bytes.size());
    EXPECT_EQ(sum.value(bytes.size()), written);
}

TEST(PeChecksum, PiecesOfAnyParityGiveTheWholeFilesChecksum) {
    // As the exe writer gives the file: headers, a separately summed part (the block) of any
    // length, zero padding of any length (skipped, not summed), then the rest in small pieces.
    std::mt19937 random(7);
    auto some_bytes = [&](size_t n) {
        std::vector<uint8_t> v(n);
        for (auto& b : v) b = random() % 4 == 0 ? 0xff : static_cast<uint8_t>(random());  // 0xff: many carries
        return v;
    };
    for (size_t part_size : {0, 1, 2, 999, 70000}) {
        for (size_t zeros : {0, 1, 2, 511}) {
            for (size_t tail_size : {0, 1, 3, 5000}) {
                std::vector<uint8_t> head = some_bytes(64), part = some_bytes(part_size), tail = some_bytes(tail_size);
                std::vector<uint8_t> file = head;
                file.insert(file.end(), part.begin(), part.end());
                file.insert(file.end(), zeros, 0);
                file.insert(file.end(), tail.begin(), tail.end());
                uint32_t expected = reference_checksum(file, 8);

                put32(&head[8], 0);  // the checksum field counts as zero
                PeChecksum whole, block;
                whole.add(head.data(), head.size());
                for (size_t at = 0; at < part.size();) {
                    size_t take = std::min<size_t>(part.size() - at, 1 + random() % 997);
                    block.add(&part[at], take);
                    at += take;
                }
                whole.add_sum_of(block);
                whole.skip_zeros(zeros);
                for (size_t at = 0; at < tail.size();) {
                    size_t take = std::min<size_t>(tail.size() - at, 1 + random() % 13);
                    whole.add(&tail[at], take);
                    at += take;
                }
                EXPECT_EQ(whole.value(file.size()), expected) << part_size << " " << zeros << " " << tail_size;
            }
        }
    }
}

}  // namespace
}  // namespace pack::exe

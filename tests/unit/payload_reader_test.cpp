// The payload reader over real zstd frames: every request pattern gets the stream back byte for
// byte, and every damaged frame ends the run with the decode message.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "launcher/failure.h"
#include "payload/payload_block.h"
#include "payload/payload_reader.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/capture.h"
#include "tests/unit/payload_fixture.h"

namespace {

// Text-like, then random, then long runs: all three zstd block kinds occur.
std::string mixed_content(size_t size, uint32_t seed) {
    // Seeded, so a given seed yields the same content on every run. The last chunk usually
    // overshoots, and the resize at the end cuts the content to exactly size.
    std::mt19937 random(seed);
    std::string content;
    while (content.size() < size) {
        switch (random() % 3) {
        case 0:
            for (int i = 0; i < 200; ++i) content += "word" + std::to_string(random() % 50) + " ";
            break;
        case 1:
            for (int i = 0; i < 3000; ++i) content += (char)random();
            break;
        default:
            content += std::string(random() % 5000, (char)random());
        }
    }
    content.resize(size);
    return content;
}

// Request sizes are drawn from 0 to largest_request, and the last one is clipped to what is left.
// Zero-byte requests occur too; with a largest of 15, a draw of 0 asks for nothing.
std::string read_all_in_requests(size_t total, uint32_t seed, size_t largest_request) {
    std::mt19937 random(seed);
    std::string result(total, '\0');
    size_t done = 0;
    while (done < total) {
        size_t want = random() % (largest_request + 1);
        if (want > total - done) want = total - done;
        read_payload_bytes(&result[done], want);
        done += want;
    }
    return result;
}

// On an undecodable frame the reader prints this to standard output and exits with code 2, as the
// damaged-frame test checks.
const std::string expected_decode_failure = "Error, couldn't decode attached data.\n";

// Frames from three writers, each read under two request patterns, must all return the same
// two-entry stream byte for byte.
TEST(PayloadReader, EveryRequestPatternGetsTheStreamBack) {
    const std::string stream = payload_stream({{L"main.dll", mixed_content(700000, 1)},
                                               {L"data\\b.bin", mixed_content(300001, 2)}});
    struct Frame {
        const char* writer;
        std::string frame;
    } const frames[] = {
        {"libzstd level 3", zstd_frame(stream)},
        {"libzstd level 19", zstd_frame(stream, 27, 19)},
        {"zstd command", zstd_command_frame(stream)},
    };
    struct Pattern {
        const char* name;
        uint32_t seed;
        size_t largest;
    } const patterns[] = {{"0 to 15 bytes", 7, 15}, {"up to 3 windows", 8, 400000}};
    for (const Frame& f : frames) {
        for (const Pattern& p : patterns) {
            SCOPED_TRACE(std::string(f.writer) + ", " + p.name);
            // Resetting the fake for each combination keeps no block or reader state from the
            // previous one.
            fake_os_reset();
            open_reader_over(payload_block_of(f.frame));
            EXPECT_TRUE(read_all_in_requests(stream.size(), p.seed, p.largest) == stream);
            close_payload_reader();
        }
    }
}

TEST(PayloadReader, ViewsAndBytesAtHandGiveTheSameStreamAsRequests) {
    // Requests, views and looks at what is at hand, mixed at random: the stream comes back byte
    // for byte; a view of bytes lying whole in the window points into it (no copy), one that
    // straddles the window's end comes in the scratch buffer.
    const std::string stream = payload_stream({{L"main.dll", mixed_content(600000, 3)},
                                               {L"b", mixed_content(200003, 4)}});
    fake_os_reset();
    open_reader_over(payload_block_of(zstd_frame(stream)));
    const uint8_t* at = nullptr;
    EXPECT_EQ(payload_bytes_at_hand(&at), 0u) << "nothing is decoded before the first request";
    EXPECT_EQ(payload_bytes_at_hand(&at), 0u) << "looking does not decode";
    std::mt19937 random(9);
    std::string result;
    // 70000 units match the largest request the loop draws, so a view that must be copied always
    // fits in the scratch buffer.
    std::string scratch(70000, '\0');
    int copied_views = 0, window_views = 0;
    while (result.size() < stream.size()) {
        size_t left = stream.size() - result.size();
        // Each step wants 1 to 70000 bytes, clipped to what is left of the stream.
        size_t want = std::min<size_t>(random() % 70000 + 1, left);
        switch (random() % 3) {
        case 0: {
            size_t start = result.size();
            result.resize(start + want);
            read_payload_bytes(&result[start], want);
            break;
        }
        case 1: {
            const char* bytes = (const char*)read_payload_view(&scratch[0], (uint32_t)want);
            (bytes == scratch.data() ? copied_views : window_views) += 1;
            result.append(bytes, want);
            break;
        }
        default: {
            uint32_t here = payload_bytes_at_hand(&at);
            // Takes what is already decoded, possibly zero bytes. Skipping exactly that many keeps
            // the reader's position in step with result.
            uint32_t take = std::min<uint32_t>(here, (uint32_t)want);
            result.append((const char*)at, take);
            skip_payload_bytes(take);
        }
        }
    }
    EXPECT_TRUE(result == stream);
    EXPECT_GT(window_views, 0);
    EXPECT_GT(copied_views, 0);
    close_payload_reader();
}

// The command's frame must begin with the same six bytes as the tests' own writer, so the reader
// sees the same header whichever wrote it.
TEST(PayloadReader, FrameHeaderOfTheZstdCommandMatchesOurs) {
    std::string ours = zstd_frame("abc");
    std::string theirs = zstd_command_frame("abc");
    EXPECT_EQ(ours.substr(0, 6), std::string("\x28\xB5\x2F\xFD\x00\x88", 6));
    EXPECT_EQ(theirs.substr(0, 6), ours.substr(0, 6));
}

TEST(PayloadReader, WindowFilledExactlyWithAllInputConsumedGoesOnDecoding) {
    // A megabyte of zeros is a few dozen bytes of frame: the first decode call consumes all of
    // it and fills the window; the rest comes only from further calls on the full window's word.
    const std::string stream = std::string(1 << 20, '\0') + "end";
    fake_os_reset();
    open_reader_over(payload_block_of(zstd_frame(stream)));
    std::string all(stream.size(), '\0');
    read_payload_bytes(&all[0], all.size());
    EXPECT_TRUE(all == stream);
    close_payload_reader();
}

TEST(PayloadReader, ZeroByteRequestChangesNothing) {
    const std::string stream = payload_stream({{L"a", "xyz"}});
    fake_os_reset();
    open_reader_over(payload_block_of(zstd_frame(stream)));
    // Asking for nothing before any read, with a null destination, must leave the position
    // unchanged, so the full read that follows still starts at byte 0.
    read_payload_bytes(nullptr, 0);
    std::string all(stream.size(), '\0');
    read_payload_bytes(&all[0], all.size());
    EXPECT_EQ(all, stream);
    // At the end of the frame a request of nothing still succeeds.
    Outcome outcome = run_captured([] { read_payload_bytes(nullptr, 0); });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_code, 0);
    close_payload_reader();
}

// Each block is damaged, cut short, or asked for more than it holds. Every case must exit with
// code 2, the decode message on stdout, and nothing on stderr.
TEST(PayloadReader, DamagedFramesEndWithTheDecodeMessage) {
    const std::string stream = payload_stream({{L"main.dll", mixed_content(200000, 3)}});
    const std::string frame = zstd_frame(stream);
    std::string damaged_first = frame;
    // Flips bits of the frame's first byte, so the frame no longer starts as a zstd frame.
    damaged_first[0] ^= 0x5A;
    std::string large_window_content(1 << 20, 'x');
    struct Case {
        const char* name;
        std::string block;
        size_t request;
    } const cases[] = {
        {"first frame byte damaged", payload_block_of(damaged_first), 1},
        {"frame cut in half, no tail", "QVZ" + frame.substr(0, frame.size() / 2), stream.size()},
        {"frame cut in half, tail kept", payload_block_of(frame.substr(0, frame.size() / 2)),
         stream.size()},
        {"window log 28", payload_block_of(zstd_frame(stream, 28)), 1},
        {"request past the terminator", payload_block_of(frame), stream.size() + 1},
        {"nothing after the magic", "QVZ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_os_reset();
        // Opening happens inside the capture too, since reaching a failure may already end the
        // process there.
        Outcome outcome = run_captured([&] {
            open_reader_over(c.block);
            std::string sink(c.request, '\0');
            read_payload_bytes(&sink[0], c.request);
        });
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exit_code, 2);
        EXPECT_EQ(outcome.out, expected_decode_failure);
        EXPECT_EQ(outcome.err, "");
    }
}

// The check holds only when a block exists and starts with exactly "QVZ". It is case-sensitive:
// two bytes or an empty block fail, bytes after the magic do not matter, and having no block at
// all also fails.
TEST(PayloadBlock, MagicTest) {
    struct Case {
        std::string block;
        bool has_block;
        bool magic;
    } const cases[] = {
        {"QVZ", true, true}, {"QVZ\x28\xB5", true, true}, {"QVY", true, false},
        {"qVZ", true, false}, {"QV", true, false},        {"", true, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        fake_os_reset();
        fake_os().has_payload_block = c.has_block;
        fake_os().payload_block = c.block;
        locate_payload_block();
        EXPECT_EQ(payload_block_has_magic(), c.magic);
    }
}

}  // namespace

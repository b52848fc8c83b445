// The block writer and reader in memory: what one writes the other reads, the writer refuses
// to produce anything the format does not allow, and the reader refuses damaged blocks.
#include <gtest/gtest.h>
#include <zstd.h>

#include <string>
#include <vector>

#include "pack/block_reader.h"
#include "pack/block_writer.h"
#include "pack/byte_sink.h"
#include "pack/error.h"
#include "tests/unit/pack/support.h"

using namespace pack;

namespace {

// Copies the bytes so gtest equality and printing work on a std::string.
std::string to_string(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The view points into `bytes` without copying, so the string must outlive it.
ByteView view(const std::string& bytes) { return ByteView{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}; }

// Eight bytes, least significant first: 5 gives 0x05 followed by seven zero bytes.
std::string u64le(uint64_t v) {
    std::string out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    return out;
}

// UTF-16 code units, each little-endian, with no terminator: u"a" gives 0x61, 0x00.
std::string units(const std::u16string& name) {
    std::string out;
    for (char16_t u : name) {
        out.push_back(static_cast<char>(u & 0xff));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

// One stream entry: the name's units, a two-byte zero unit, a 64-bit size and the content.
// entry(u"a", "x") is 2 + 2 + 8 + 1 = 13 bytes.
std::string entry(const std::u16string& name, const std::string& content) {
    return units(name) + std::string(2, '\0') + u64le(content.size()) + content;
}

// An empty name, which the streams built here use to end the list of entries.
const std::string kTerminator(2, '\0');

// A frame of arbitrary stream bytes with the header the format requires, made directly with
// zstd, so streams the writer would never produce can be fed to the reader.
std::string frame_of_stream(const std::string& stream) {
    // Window log 27 with no content size, checksum or dictionary ID gives the frame header the
    // reader expects. That leaves the stream bytes as the only thing a case can get wrong.
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 27);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 0);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_dictIDFlag, 0);
    std::string out;
    std::vector<char> buffer(ZSTD_CStreamOutSize());
    ZSTD_inBuffer in{stream.data(), stream.size(), 0};
    // The first pass feeds input until all of it is consumed. The second pass flushes until
    // ZSTD_compressStream2 reports nothing left, so the frame ends properly.
    for (ZSTD_EndDirective mode : {ZSTD_e_continue, ZSTD_e_end}) {
        for (;;) {
            ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
            size_t left = ZSTD_compressStream2(cctx, &o, &in, mode);
            EXPECT_FALSE(ZSTD_isError(left));
            out.append(buffer.data(), o.pos);
            if (mode == ZSTD_e_continue ? in.pos == in.size : left == 0) break;
        }
    }
    ZSTD_freeCCtx(cctx);
    return out;
}

// The magic, the frame, a two-byte zero pad, then a trailer giving the length of everything before
// it (3 + frame + 2). A 100-byte frame gets trailer 105 and a 113-byte block, so the overhead is
// always 13 bytes.
std::string block_around(const std::string& frame) { return "QVZ" + frame + std::string(2, '\0') + u64le(5 + frame.size()); }

// The header callback opens an entry with empty content, and each content callback appends to the
// last entry. This relies on read_payload announcing a file before its bytes. "blk" is the file
// name the reader puts in its messages.
std::vector<std::pair<std::u16string, std::string>> read_all(const std::string& block) {
    std::vector<std::pair<std::u16string, std::string>> entries;
    read_payload(frame_of_block(view(block), "blk"), "blk",
                 [&](const PayloadEntry& e) { entries.push_back({e.name, ""}); },
                 [&](const uint8_t* data, size_t size) {
                     entries.back().second.append(reinterpret_cast<const char*>(data), size);
                 });
    return entries;
}

// Each file's content is fed in pieces of `piece` bytes with a shorter last piece. 3,000,000 bytes
// in pieces of 7777 make 385 full pieces and one of 5,855. An empty file gets begin_file and no
// content call.
std::string write_block(const std::vector<std::pair<std::u16string, std::string>>& files, size_t piece,
                        int level = 3) {
    MemorySink sink;
    CompressionOptions options;
    options.level = level;
    options.threads = 2;
    BlockWriter writer(sink, options);
    for (const auto& [name, content] : files) {
        writer.begin_file(name, content.size());
        for (size_t at = 0; at < content.size(); at += piece) {
            size_t n = std::min(piece, content.size() - at);
            writer.content(reinterpret_cast<const uint8_t*>(content.data() + at), n);
        }
    }
    uint64_t length = writer.finish();
    // The length finish() returns must equal what reached the sink.
    EXPECT_EQ(length, sink.bytes.size());
    return to_string(sink.bytes);
}

TEST(BlockWriter, ReaderGetsBackEveryFileAndTheBytesDoNotDependOnHowContentIsFed) {
    std::vector<std::pair<std::u16string, std::string>> files = {
        {u"main.exe", packtest::sample_bytes(3'000'000, 1)},
        {u"empty", ""},
        {u"sub\\\u00e9t\u00e9.txt", "summer"},
        {u"sub\\deeper\\blob.bin", packtest::sample_bytes(1'500'001, 2)},
    };
    // 1 << 30 exceeds every file, so each file is fed in a single call.
    std::string whole = write_block(files, 1 << 30);
    std::string odd = write_block(files, 7777);
    EXPECT_TRUE(whole == odd) << "feeding content in other pieces changed the block";
    EXPECT_EQ(read_all(whole), files);
    // The stream in the frame is exactly the format's, decoded here by the zstd command.
    std::string expected_stream;
    for (const auto& [name, content] : files) expected_stream += entry(name, content);
    expected_stream += kTerminator;
    EXPECT_TRUE(packtest::zstd_decode(packtest::frame_of(whole)) == expected_stream);
}

TEST(BlockWriter, RefusesWhatTheFormatCannotHold) {
    MemorySink sink;
    CompressionOptions options;
    options.threads = 1;
    {
        BlockWriter writer(sink, options);
        // Even an empty payload must contain at least one file.
        EXPECT_THROW(writer.finish(), PackError) << "a payload without files";
    }
    {
        BlockWriter writer(sink, options);
        // A parent-directory step, a colon, a leading backslash, 1024 units and an empty name must
        // each throw. The reader's limit is 1023 units.
        for (const std::u16string& bad : {std::u16string(u"..\\x"), std::u16string(u"a:b"), std::u16string(u"\\abs"),
                                          std::u16string(1024, u'n'), std::u16string()}) {
            EXPECT_THROW(writer.begin_file(bad, 0), PackError) << bad.size() << " units";
        }
        writer.begin_file(u"ok", 3);
        const uint8_t four[4] = {1, 2, 3, 4};
        // The declared size is 3, so 4 bytes throw. After the 2 accepted bytes the file is still 1
        // byte short for both following calls.
        EXPECT_THROW(writer.content(four, 4), PackError) << "more content than declared";
        writer.content(four, 2);
        EXPECT_THROW(writer.begin_file(u"next", 0), PackError) << "previous file incomplete";
        EXPECT_THROW(writer.finish(), PackError) << "last file incomplete";
    }
    // Levels outside 1 to 22 and thread counts of zero, below zero or far too many must fail in
    // the constructor, before anything is written.
    for (int level : {0, 23, -1}) {
        options.level = level;
        EXPECT_THROW(BlockWriter(sink, options), PackError) << "level " << level;
    }
    options.level = 3;
    for (int threads : {0, -2, 100000}) {
        options.threads = threads;
        EXPECT_THROW(BlockWriter(sink, options), PackError) << threads << " threads";
    }
}

// Streams that break the format, each in a well-formed frame and block.
struct StreamCase {
    // Used as the test name and printed in place of the stream bytes.
    const char* label;
    std::string stream;
    // A substring the reader's error message must contain.
    const char* problem;
};

// Lets gtest show the label instead of dumping the struct's bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.label; }

class DamagedStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(DamagedStream, IsRefused) {
    const StreamCase& c = GetParam();
    // The frame and block are well formed, so a refusal can only come from the stream.
    std::string block = block_around(frame_of_stream(c.stream));
    try {
        read_all(block);
        FAIL() << "accepted";
    } catch (const PackError& e) {
        EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
        // rfind with position 0 checks for a prefix: the message must begin with the file name
        // given to the reader.
        EXPECT_EQ(std::string(e.what()).rfind("blk: ", 0), 0u) << "names the file: " << e.what();
    }
}

// CutInsideSize gives 3 of the 8 size bytes, and ContentShorterThanSize declares 10 bytes but
// gives 3. UnpairedSurrogate uses a low surrogate with no high one before it.
INSTANTIATE_TEST_SUITE_P(
    Streams, DamagedStream,
    ::testing::Values(
        StreamCase{"NoFile", kTerminator, "holds no file"},
        StreamCase{"Empty", "", "cut short"},
        StreamCase{"NoTerminator", entry(u"a", "x"), "cut short"},
        StreamCase{"CutInsideName", units(u"abc"), "cut short"},
        StreamCase{"CutInsideSize", units(u"a") + kTerminator + "\x05\0\0", "cut short"},
        StreamCase{"ContentShorterThanSize", units(u"a") + kTerminator + u64le(10) + "abc", "cut short"},
        StreamCase{"DataAfterTerminator", entry(u"a", "x") + kTerminator + "!", "data follows the end"},
        StreamCase{"NameTooLong", entry(std::u16string(1024, u'n'), "") + kTerminator, "longer than 1023"},
        StreamCase{"DotDot", entry(u"..\\evil.dll", "") + kTerminator, "is not a file name"},
        StreamCase{"Drive", entry(u"C:\\evil.dll", "") + kTerminator, "':'"},
        StreamCase{"LeadingBackslash", entry(u"\\evil.dll", "") + kTerminator, "empty name"},
        StreamCase{"UnpairedSurrogate", entry(std::u16string(1, u'\xdc00'), "") + kTerminator, "not valid UTF-16"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(BlockReader, RefusesDamagedBlocks) {
    std::string good = write_block({{u"a.exe", "content"}}, 100);
    ASSERT_NO_THROW(read_all(good));
    // This drops the 3-byte magic and the 10 bytes of pad and trailer, leaving the frame alone.
    std::string frame = good.substr(3, good.size() - 13);

    struct Case {
        const char* label;
        std::string block;
        const char* problem;
    };
    std::string bad_magic = good;
    // Replaces the 'Z' of the magic.
    bad_magic[2] = 'X';
    std::string bad_pad = good;
    // The second of the two pad bytes, which sit at size - 10 and size - 9.
    bad_pad[good.size() - 9] = 1;
    std::string bad_trailer = good;
    // The trailer's lowest byte, so flipping a bit shifts the recorded length by one.
    bad_trailer[good.size() - 8] ^= 1;
    std::string with_checksum;
    {
        // A frame with a content size and a checksum: valid zstd, but not this format's header.
        std::string stream = entry(u"a", "b") + kTerminator;
        std::vector<char> out(ZSTD_compressBound(stream.size()));
        size_t n = ZSTD_compress(out.data(), out.size(), stream.data(), stream.size(), 3);
        with_checksum = block_around(std::string(out.data(), n));
    }
    Case cases[] = {
        {"bad magic", bad_magic, "no QVZ magic"},
        {"pad not zero", bad_pad, "pad is not zero"},
        {"trailer off", bad_trailer, "trailer does not match"},
        {"too short", "QVZ", "too short"},
        {"other frame header", with_checksum, "frame header is not the expected one"},
        {"two frames", block_around(frame + frame), "more than one frame"},
        {"frame cut short", block_around(frame.substr(0, frame.size() - 3)), "cut short"},
    };
    // ADD_FAILURE, unlike FAIL, lets the remaining cases run after one is accepted.
    for (const Case& c : cases) {
        try {
            read_all(c.block);
            ADD_FAILURE() << c.label << ": accepted";
        } catch (const PackError& e) {
            EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << c.label << ": " << e.what();
        }
    }
}

}  // namespace

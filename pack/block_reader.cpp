/*
 * Checks a payload block's framing and decompresses its single Zstandard frame through a state
 * machine that splits the payload stream into files. frame_of_block validates the magic, pad,
 * trailer and fixed frame header and returns the frame's bytes. read_payload decompresses that
 * frame one output chunk at a time and feeds each chunk to StreamParser, which calls back once per
 * entry and once per piece of content. Nothing is held beyond one decompressed chunk and the name
 * being assembled.
 */
#include "pack/block_reader.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_d_windowLogMax is stable, kept for symmetry with the writer
#include <zstd.h>

#include <memory>
#include <vector>

#include "pack/block_writer.h"
#include "pack/error.h"
#include "pack/names.h"

namespace pack {

namespace {

// Little-endian: the last byte is shifted in first, so the bytes 01 02 00 00 00 00 00 00 give
// 0x0201, which is 513.
uint64_t get_u64(const uint8_t* in) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
    return value;
}

constexpr uint8_t kFrameHeader[6] = {0x28, 0xb5, 0x2f, 0xfd, 0x00, 0x88};
constexpr uint8_t kChecksumDescriptor = 0x04;

// The payload stream, parsed a byte at a time as it comes out of the decompressor.
class StreamParser {
public:
    // The parser keeps references to WHAT and to both callbacks, so it must not outlive the
    // caller's arguments, as it does not in read_payload.
    StreamParser(const std::string& what, const std::function<void(const PayloadEntry&)>& on_entry,
                 const std::function<void(const uint8_t*, size_t)>& on_content, NameRules name_rules)
        : what_(what), on_entry_(on_entry), on_content_(on_content), name_rules_(name_rules) {}

    // Bytes may arrive split anywhere. A name unit or size split across two chunks waits in
    // unit_bytes_ or size_bytes_ until it is complete, and one call may cover several entries.
    void feed(const uint8_t* data, size_t size) {
        while (size > 0) {
            switch (state_) {
                case State::kName: {
                    unit_bytes_[unit_fill_++] = *data++;
                    --size;
                    if (unit_fill_ < 2) break;
                    unit_fill_ = 0;
                    // Units are little-endian, low byte first.
                    char16_t unit = static_cast<char16_t>(unit_bytes_[0] | (unit_bytes_[1] << 8));
                    if (unit != 0) {
                        // The length is checked before the push, so a name of exactly
                        // kMaxNameUnits units is accepted and one more unit is refused.
                        if (entry_.name.size() == kMaxNameUnits) {
                            bad("a name is longer than " + std::to_string(kMaxNameUnits) + " UTF-16 units");
                        }
                        entry_.name.push_back(unit);
                    } else if (entry_.name.empty()) {
                        if (entries_ == 0) bad("the payload holds no file");
                        state_ = State::kEnd;
                    } else {
                        std::string problem = payload_name_problem(entry_.name, name_rules_);
                        if (!problem.empty()) bad("bad name in payload: " + problem);
                        state_ = State::kSize;
                    }
                    break;
                }
                case State::kSize:
                    size_bytes_[size_fill_++] = *data++;
                    --size;
                    if (size_fill_ < 8) break;
                    size_fill_ = 0;
                    entry_.size = get_u64(size_bytes_);
                    on_entry_(entry_);
                    ++entries_;
                    content_left_ = entry_.size;
                    entry_.name.clear();
                    // A file of size 0 has no content and goes straight on to the next name.
                    state_ = content_left_ > 0 ? State::kContent : State::kName;
                    break;
                case State::kContent: {
                    // Takes whatever is left of this chunk or of the file, whichever is smaller.
                    // The cast stays in range because the value chosen is never more than size.
                    size_t take = size < content_left_ ? size : static_cast<size_t>(content_left_);
                    if (on_content_) on_content_(data, take);
                    data += take;
                    size -= take;
                    content_left_ -= take;
                    if (content_left_ == 0) state_ = State::kName;
                    break;
                }
                case State::kEnd:
                    // bad never returns, so no break is needed here.
                    bad("data follows the end of the payload");
            }
        }
    }

    void finish() {
        // Only a stream that reached its terminator is whole; one that ends inside a name, a size
        // or content is cut short.
        if (state_ != State::kEnd) bad("the payload is cut short");
    }

private:
    [[noreturn]] void bad(const std::string& problem) { fail(what_, problem); }

    enum class State { kName, kSize, kContent, kEnd };
    const std::string& what_;
    const std::function<void(const PayloadEntry&)>& on_entry_;
    const std::function<void(const uint8_t*, size_t)>& on_content_;
    State state_ = State::kName;
    PayloadEntry entry_;
    uint8_t unit_bytes_[2];
    size_t unit_fill_ = 0;
    uint8_t size_bytes_[8];
    size_t size_fill_ = 0;
    uint64_t content_left_ = 0;
    uint64_t entries_ = 0;
    NameRules name_rules_;
};

}  // namespace

ByteView frame_of_block(ByteView block, const std::string& what) {
    // Framing takes 13 bytes (3 of magic, 2 of pad and 8 of trailer), and the frame must also hold
    // the 6 header bytes compared below.
    if (block.size < 13 + sizeof kFrameHeader) fail(what, "too short to be a payload block");
    if (block.data[0] != 'Q' || block.data[1] != 'V' || block.data[2] != 'Z') fail(what, "not a payload block (no QVZ magic)");
    uint64_t trailer = get_u64(block.data + block.size - 8);
    // The trailer counts every byte before it: for a 100-byte block it must read 92.
    if (trailer != block.size - 8) fail(what, "payload block trailer does not match its length");
    if (block.data[block.size - 10] != 0 || block.data[block.size - 9] != 0) fail(what, "payload block pad is not zero");
    ByteView frame{block.data + 3, block.size - 13};
    for (size_t i = 0; i < sizeof kFrameHeader; ++i) {
        // The descriptor may set the content checksum flag alone: the blocks for Linux have it.
        bool same = frame.data[i] == kFrameHeader[i] || (i == 4 && frame.data[i] == kChecksumDescriptor);
        if (!same) fail(what, "payload frame header is not the expected one");
    }
    return frame;
}

void read_payload(ByteView frame, const std::string& what, const std::function<void(const PayloadEntry&)>& on_entry,
                  const std::function<void(const uint8_t*, size_t)>& on_content, NameRules name_rules) {
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!dctx) throw PackError("out of memory creating the decompressor");
    // Caps the window the decoder accepts at the writer's, so a frame that asks for a larger
    // window fails to decompress.
    ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, kWindowLog);
    StreamParser parser(what, on_entry, on_content, name_rules);
    std::vector<uint8_t> out(ZSTD_DStreamOutSize());
    ZSTD_inBuffer in{frame.data, frame.size, 0};
    for (;;) {
        ZSTD_outBuffer chunk{out.data(), out.size(), 0};
        size_t result = ZSTD_decompressStream(dctx.get(), &chunk, &in);
        if (ZSTD_isError(result)) fail(what, std::string("cannot decompress payload: ") + ZSTD_getErrorName(result));
        // Each chunk is parsed before the result is checked, so the output of the last call is not
        // lost.
        parser.feed(out.data(), chunk.pos);
        if (result == 0) {
            // A result of 0 means the frame is fully decoded and flushed; input left over is a
            // second frame or trailing bytes.
            if (in.pos != in.size) fail(what, "payload block holds more than one frame");
            break;
        }
        // If the input is used up while the output chunk still had room, the decoder cannot go
        // further and there is no more input to give it. A full chunk may only mean more output is
        // pending, so the loop goes on.
        if (in.pos == in.size && chunk.pos < chunk.size) fail(what, "payload frame is cut short");
    }
    // Decompressing the whole frame does not prove the payload stream reached its terminator;
    // finish checks that.
    parser.finish();
}

}  // namespace pack

// Writes a payload block:
//   "QVZ" | one Zstandard frame | two zero bytes | u64 LE count of the bytes before it
// The frame's content is the payload stream: for each file its name (UTF-16LE units, then one
// 0 unit), its size (u64 LE) and its bytes; after the last file a single 0 unit.
//
// The frame header is always 28 B5 2F FD 00 88: no content size, no checksum, no dictionary,
// not single-segment, window log 27. The launcher relies on that window; setting the sizes and
// flags explicitly and streaming (never a pledged size) keeps zstd from choosing otherwise.
//
// Nothing is held whole: the stream is compressed as it is fed, output leaves in chunks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "pack/byte_sink.h"
#include "pack/names.h"

typedef struct ZSTD_CCtx_s ZSTD_CCtx;

namespace pack {

constexpr char kBlockMagic[3] = {'Q', 'V', 'Z'};
constexpr int kWindowLog = 27;
constexpr int kMinLevel = 1;
constexpr int kMaxLevel = 22;
// Chosen by bench/pack_level_choice (see the numbers in bench/pack_level_choice.md).
constexpr int kDefaultLevel = 9;
// Never more workers than this by default: each one holds the window and its tables, which at
// the higher levels runs to hundreds of megabytes.
constexpr int kMaxDefaultThreads = 8;

struct CompressionOptions {
    int level = kDefaultLevel;
    int threads = 1;  // zstd workers, >= 1; the output is the same for any count
};

// Processors this process may run on, at most kMaxDefaultThreads.
int default_thread_count();

// Highest worker count the linked zstd accepts (0 if it was built without threads).
int max_thread_count();

class BlockWriter {
public:
    // NAME_RULES: the rules begin_file checks names by (the target's, see names.h).
    BlockWriter(ByteSink& sink, const CompressionOptions& options, NameRules name_rules = NameRules::kWindows);
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Starts a file: NAME (checked with payload_name_problem) and the SIZE bytes that must follow
    // through content() before the next begin_file() or finish().
    void begin_file(const std::u16string& name, uint64_t size);
    void content(const uint8_t* data, size_t size);

    // Ends the stream, the frame and the block. Returns the block's length.
    uint64_t finish();

    // Payload bytes accepted so far (names, sizes and contents), uncompressed.
    uint64_t stream_bytes() const { return stream_bytes_; }

private:
    void stage(const uint8_t* data, size_t size);
    void compress_staged(bool last);
    void emit(const uint8_t* data, size_t size);

    ByteSink& sink_;
    struct FreeCCtx {
        void operator()(ZSTD_CCtx* cctx) const;
    };
    std::unique_ptr<ZSTD_CCtx, FreeCCtx> cctx_;
    std::vector<uint8_t> staged_;
    size_t staged_used_ = 0;
    std::vector<uint8_t> out_;
    uint64_t written_ = 0;        // bytes handed to the sink
    uint64_t stream_bytes_ = 0;
    uint64_t content_left_ = 0;   // of the current file
    bool started_ = false;
    bool finished_ = false;
    NameRules name_rules_;
};

}  // namespace pack

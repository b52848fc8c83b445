#include "pack/block_writer.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_c_jobSize, ZSTD_c_overlapLog, ZSTD_c_enableLongDistanceMatching
#include <string.h>
#include <zstd.h>

#include <algorithm>

#include "pack/error.h"
#include "pack/names.h"
#include "pack/os/os.h"

namespace pack {

namespace {

constexpr size_t kStageSize = 1 << 20;

void put_u64(uint8_t* out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The settings that, together with the level, decide the compressed bytes. All of them are set
// here, never left to zstd's defaults, because the defaults of the multi-threaded mode follow
// the window and the strategy and may change between zstd versions; fixed values keep the
// block identical for any worker count.
struct FrameSettings {
    size_t job_size;   // input bytes per job: the unit of parallel work
    int overlap_log;   // how much of the previous job each job may refer back to (9 = window)
    bool long_distance_matching;
};

FrameSettings frame_settings(int level) {
    ZSTD_compressionParameters base = ZSTD_getCParams(level, ZSTD_CONTENTSIZE_UNKNOWN, 0);
    FrameSettings settings;
    // 16 MiB jobs: enough of them to keep every core busy on a few hundred megabytes, and
    // measured (bench/pack_level_choice) within 0.2% of the ratio of 64 MiB jobs. zstd makes
    // a job at least as large as its overlap, which it derives from the settings below alone.
    settings.job_size = size_t{16} << 20;
    // zstd's own choice per strategy: stronger strategies profit from seeing further back.
    switch (base.strategy) {
        case ZSTD_btultra2: settings.overlap_log = 9; break;
        case ZSTD_btultra:
        case ZSTD_btopt: settings.overlap_log = 8; break;
        case ZSTD_btlazy2:
        case ZSTD_lazy2: settings.overlap_log = 7; break;
        default: settings.overlap_log = 6; break;
    }
    // Measured at every level from 1 to 17: about 1% smaller blocks (files shipped twice,
    // repeated resources) and, from level 5 on, less CPU time, as long matches are cheap to
    // take where the regular search would labour.
    settings.long_distance_matching = true;
    return settings;
}

void set(ZSTD_CCtx* cctx, ZSTD_cParameter parameter, int value, const char* what) {
    size_t result = ZSTD_CCtx_setParameter(cctx, parameter, value);
    if (ZSTD_isError(result)) {
        throw PackError(std::string("compressor refused ") + what + " " + std::to_string(value) + ": " +
                        ZSTD_getErrorName(result));
    }
}

}  // namespace

int default_thread_count() { return std::clamp(os::processor_count(), 1, kMaxDefaultThreads); }

int max_thread_count() {
    ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_nbWorkers);
    return ZSTD_isError(bounds.error) ? 0 : bounds.upperBound;
}

BlockWriter::BlockWriter(ByteSink& sink, const CompressionOptions& options, NameRules name_rules)
    : sink_(sink), staged_(kStageSize), out_(ZSTD_CStreamOutSize()), name_rules_(name_rules) {
    if (options.level < kMinLevel || options.level > kMaxLevel) {
        throw PackError("compression level " + std::to_string(options.level) + " is outside " +
                        std::to_string(kMinLevel) + ".." + std::to_string(kMaxLevel));
    }
    if (max_thread_count() < 1) throw PackError("the linked zstd library was built without multithreading");
    if (options.threads < 1 || options.threads > max_thread_count()) {
        throw PackError("thread count " + std::to_string(options.threads) + " is outside 1.." +
                        std::to_string(max_thread_count()));
    }
    cctx_.reset(ZSTD_createCCtx());
    if (!cctx_) throw PackError("out of memory creating the compressor");
    ZSTD_CCtx* cctx = cctx_.get();
    FrameSettings settings = frame_settings(options.level);
    set(cctx, ZSTD_c_compressionLevel, options.level, "level");
    set(cctx, ZSTD_c_windowLog, kWindowLog, "window log");
    set(cctx, ZSTD_c_contentSizeFlag, 0, "content size flag");
    // A block for the Linux launcher carries the frame's content checksum, which that launcher
    // checks before it runs anything it unpacked: a file damaged after packing ends the start
    // with a message instead of loading a damaged library. The Windows launcher's frame has none.
    set(cctx, ZSTD_c_checksumFlag, name_rules == NameRules::kLinux ? 1 : 0, "checksum flag");
    set(cctx, ZSTD_c_dictIDFlag, 0, "dictionary id flag");
    // Workers >= 1 always: zstd's single-threaded mode compresses differently from its
    // multi-threaded mode, whose output is the same for 1 worker as for 64.
    set(cctx, ZSTD_c_nbWorkers, options.threads, "worker count");
    set(cctx, ZSTD_c_jobSize, static_cast<int>(settings.job_size), "job size");
    set(cctx, ZSTD_c_overlapLog, settings.overlap_log, "overlap log");
    set(cctx, ZSTD_c_enableLongDistanceMatching,
        settings.long_distance_matching ? ZSTD_ps_enable : ZSTD_ps_disable, "long distance matching");
    set(cctx, ZSTD_c_rsyncable, 0, "rsyncable");
    emit(reinterpret_cast<const uint8_t*>(kBlockMagic), sizeof kBlockMagic);
}

void BlockWriter::FreeCCtx::operator()(ZSTD_CCtx* cctx) const { ZSTD_freeCCtx(cctx); }

BlockWriter::~BlockWriter() = default;

void BlockWriter::emit(const uint8_t* data, size_t size) {
    if (size == 0) return;
    sink_.write(data, size);
    written_ += size;
}

void BlockWriter::stage(const uint8_t* data, size_t size) {
    stream_bytes_ += size;
    while (size > 0) {
        size_t take = std::min(size, staged_.size() - staged_used_);
        memcpy(staged_.data() + staged_used_, data, take);
        staged_used_ += take;
        data += take;
        size -= take;
        if (staged_used_ == staged_.size()) compress_staged(false);
    }
}

void BlockWriter::compress_staged(bool last) {
    ZSTD_inBuffer in{staged_.data(), staged_used_, 0};
    ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
    for (;;) {
        ZSTD_outBuffer out{out_.data(), out_.size(), 0};
        size_t remaining = ZSTD_compressStream2(cctx_.get(), &out, &in, mode);
        if (ZSTD_isError(remaining)) throw PackError(std::string("compression failed: ") + ZSTD_getErrorName(remaining));
        emit(out_.data(), out.pos);
        if (last ? remaining == 0 : in.pos == in.size) break;
    }
    staged_used_ = 0;
}

void BlockWriter::begin_file(const std::u16string& name, uint64_t size) {
    if (finished_) throw PackError("internal error: file added to a finished block");
    if (content_left_ != 0) throw PackError("internal error: file started before the previous one was complete");
    std::string problem = payload_name_problem(name, name_rules_);
    if (!problem.empty()) throw PackError("internal error: bad payload name: " + problem);
    std::vector<uint8_t> header(name.size() * 2 + 2 + 8);
    for (size_t i = 0; i < name.size(); ++i) {
        header[2 * i] = static_cast<uint8_t>(name[i] & 0xff);
        header[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
    put_u64(header.data() + name.size() * 2 + 2, size);
    stage(header.data(), header.size());
    content_left_ = size;
    started_ = true;
}

void BlockWriter::content(const uint8_t* data, size_t size) {
    if (size > content_left_) throw PackError("internal error: more content than the file's size");
    content_left_ -= size;
    stage(data, size);
}

uint64_t BlockWriter::finish() {
    if (finished_) throw PackError("internal error: block finished twice");
    if (!started_) throw PackError("internal error: a payload needs at least one file");
    if (content_left_ != 0) throw PackError("internal error: block finished before the last file was complete");
    const uint8_t terminator[2] = {0, 0};
    stage(terminator, sizeof terminator);
    // Everything goes in with "continue" first and the frame is ended with no input: ending
    // with input would tell zstd the total size, and it would then shrink the window and mark
    // the frame single-segment for small payloads.
    compress_staged(false);
    compress_staged(true);
    uint8_t tail[10] = {0, 0};
    put_u64(tail + 2, written_ + 2);
    emit(tail, sizeof tail);
    finished_ = true;
    return written_;
}

}  // namespace pack

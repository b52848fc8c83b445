/*
 * Builds test payloads in three steps, each usable as input to the next: payload_stream lays out
 * named entries, zstd_frame compresses bytes into one zstd frame, and payload_block_of wraps a
 * frame between a tag and a length trailer. The functions share no state.
 */
#include "tests/common/payload_builder.h"

#include <stdint.h>

#include <stdexcept>

#include <zstd.h>

std::string payload_stream(const std::vector<Entry>& entries, bool terminator) {
    std::string stream;
    for (const Entry& entry : entries) {
        for (wchar_t unit : entry.name) {
            // Each name unit becomes two bytes, low byte first, so names below 0x10000 give the
            // same bytes whether wchar_t is 16 or 32 bits wide.
            stream += (char)(unit & 0xFF);
            stream += (char)((unit >> 8) & 0xFF);
        }
        // Two zero bytes end the name, so an entry with an empty name looks just like the
        // terminator.
        stream += std::string(2, '\0');
        uint64_t size = entry.content.size();
        // Eight bytes, low first: a size of 5 gives 05 followed by seven zero bytes.
        for (int i = 0; i < 8; ++i) stream += (char)((size >> (8 * i)) & 0xFF);
        stream += entry.content;
    }
    if (terminator) stream += std::string(2, '\0');
    return stream;
}

std::string zstd_frame(const std::string& content, int window_log, int level) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, window_log);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 0);
    ZSTD_CCtx_setParameter(context, ZSTD_c_dictIDFlag, 0);
    // Room beyond zstd's bound lets the streaming calls finish without running out of output; the
    // string is cut to out.pos afterwards.
    std::string frame(ZSTD_compressBound(content.size()) + 64, '\0');
    ZSTD_inBuffer in = {content.data(), content.size(), 0};
    ZSTD_outBuffer out = {&frame[0], frame.size(), 0};
    // Input handed over with ZSTD_e_end at once would let zstd size the window to the content
    // and write a different header; streaming it first keeps window log `window_log`.
    while (in.pos < in.size) {
        size_t result = ZSTD_compressStream2(context, &out, &in, ZSTD_e_continue);
        if (ZSTD_isError(result)) throw std::runtime_error(ZSTD_getErrorName(result));
    }
    size_t left = 0;
    do {
        // With ZSTD_e_end the return value is what remains to flush, so the loop repeats until it
        // reaches zero.
        left = ZSTD_compressStream2(context, &out, &in, ZSTD_e_end);
        if (ZSTD_isError(left)) throw std::runtime_error(ZSTD_getErrorName(left));
    } while (left != 0);
    ZSTD_freeCCtx(context);
    frame.resize(out.pos);
    return frame;
}

std::string payload_block_of(const std::string& frame) {
    std::string block = "QVZ" + frame + std::string(2, '\0');
    // The trailer records the block's length before it: a 10-byte frame gives 3 + 10 + 2 = 15, as
    // eight little-endian bytes.
    uint64_t in_front = block.size();
    for (int i = 0; i < 8; ++i) block += (char)((in_front >> (8 * i)) & 0xFF);
    return block;
}

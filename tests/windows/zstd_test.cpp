// The Windows build of zstd: a small frame through the streaming decoder.
#include <gtest/gtest.h>

#include <zstd.h>

#include <string>
#include <vector>

namespace {

TEST(WindowsZstd, StreamingRoundTrip) {
    std::string input;
    // 5000 lines drawn from 97 distinct ones compress to far below a quarter of the input, as is
    // checked after compression.
    for (int i = 0; i < 5000; ++i) input += "line " + std::to_string(i % 97) + "\n";
    std::vector<char> frame(ZSTD_compressBound(input.size()));
    ZSTD_CCtx* compressor = ZSTD_createCCtx();
    // A 2^27-byte window and no content size in the frame make the decoder work as a streaming
    // one.
    ZSTD_CCtx_setParameter(compressor, ZSTD_c_windowLog, 27);
    ZSTD_CCtx_setParameter(compressor, ZSTD_c_contentSizeFlag, 0);
    ZSTD_inBuffer in = {input.data(), input.size(), 0};
    ZSTD_outBuffer out = {frame.data(), frame.size(), 0};
    // With ZSTD_e_end, 0 means the whole frame was flushed into frame.
    ASSERT_EQ(ZSTD_compressStream2(compressor, &out, &in, ZSTD_e_end), 0u);
    ZSTD_freeCCtx(compressor);
    ASSERT_LT(out.pos, input.size() / 4);

    ZSTD_DCtx* decompressor = ZSTD_createDCtx();
    std::string decoded;
    // The 1000-byte output window is far smaller than the input, so decoding takes many calls.
    std::vector<char> window(1000);
    ZSTD_inBuffer source = {frame.data(), out.pos, 0};
    while (source.pos < source.size) {
        ZSTD_outBuffer target = {window.data(), window.size(), 0};
        size_t result = ZSTD_decompressStream(decompressor, &target, &source);
        ASSERT_FALSE(ZSTD_isError(result)) << ZSTD_getErrorName(result);
        decoded.append(window.data(), target.pos);
    }
    ZSTD_freeDCtx(decompressor);
    EXPECT_EQ(decoded, input);
}

}  // namespace

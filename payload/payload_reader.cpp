// Streaming reader over the payload frame. Operating-system independent.
#include "payload/payload_reader.h"

#include <stdlib.h>
#include <string.h>

#include <zstd.h>

#include "launcher/failure.h"
#include "payload/payload_block.h"

static ZSTD_DCtx* decoder;
static ZSTD_inBuffer input;
// Between decode calls the output record doubles as the window's state: size is the fill (what
// the last decode call left in the window), pos the part of it already handed out.
static ZSTD_outBuffer window;
// What the last decode call returned: 0 once the frame was decoded to its end.
static size_t last_result = 1;

void open_payload_reader(void) {
    void* bytes = malloc(PAYLOAD_WINDOW_SIZE);
    if (bytes == nullptr) fail_out_of_memory();
    decoder = ZSTD_createDCtx();
    if (decoder == nullptr) fail_out_of_memory();
    input.src = payload_block + PAYLOAD_MAGIC_SIZE;
    input.size = payload_block_size - PAYLOAD_MAGIC_SIZE;
    input.pos = 0;
    last_result = 1;
    window.dst = bytes;
    window.size = 0;
    window.pos = 0;
}

void read_payload_bytes(void* destination, uint64_t count) {
    if (count == 0) return;
    uint8_t* out = (uint8_t*)destination;
    // Whether this request's last decode call filled the whole window. Such a call may have left
    // decoded bytes inside the decoder even when all input is consumed, so another call is due.
    bool window_full = false;
    while (count > 0) {
        size_t available = window.size - window.pos;
        if (available > 0) {
            size_t k = count < available ? (size_t)count : available;
            memcpy(out, (const uint8_t*)window.dst + window.pos, k);
            window.pos += k;
            out += k;
            count -= k;
            continue;
        }
        if (input.pos < input.size || window_full) {
            window.pos = 0;
            window.size = PAYLOAD_WINDOW_SIZE;
            size_t result = ZSTD_decompressStream(decoder, &window, &input);
            window_full = window.pos == window.size;
            if (ZSTD_isError(result)) fail_decode();
            last_result = result;
            window.size = window.pos;
            window.pos = 0;
            continue;
        }
        // All input consumed and the decoder holds nothing more: the stream ended too soon.
        fail_decode();
    }
}

const void* read_payload_view(void* scratch, uint32_t count) {
    if (window.size - window.pos >= count) {
        const uint8_t* at = (const uint8_t*)window.dst + window.pos;
        window.pos += count;
        return at;
    }
    read_payload_bytes(scratch, count);
    return scratch;
}

uint32_t payload_bytes_at_hand(const uint8_t** at) {
    *at = (const uint8_t*)window.dst + window.pos;
    return (uint32_t)(window.size - window.pos);
}

void skip_payload_bytes(uint32_t count) { window.pos += count; }

bool payload_frame_complete(void) {
    if (window.pos != window.size) return false;
    while (last_result != 0) {
        window.pos = 0;
        window.size = PAYLOAD_WINDOW_SIZE;
        size_t before = input.pos;
        last_result = ZSTD_decompressStream(decoder, &window, &input);
        size_t produced = window.pos;
        window.size = window.pos = 0;
        if (ZSTD_isError(last_result) || produced != 0 || (last_result != 0 && input.pos == before)) return false;
    }
    return true;
}

void close_payload_reader(void) {
    ZSTD_freeDCtx(decoder);
    decoder = nullptr;
    free(window.dst);
    window.dst = nullptr;
    window.size = 0;
    window.pos = 0;
}

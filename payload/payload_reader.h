// The payload stream as a plain byte source: callers ask for exactly n bytes and get them,
// while the frame is decoded on demand into one 128 KiB output window. One reader per process.
#pragma once

#include <stdint.h>

enum { PAYLOAD_WINDOW_SIZE = 131072 };

// Allocates the window and the decoder context and points the decoder at the block's bytes
// after the magic. Ends the process with "Error, couldn't allocate memory." when it cannot.
void open_payload_reader(void);

// Copies exactly the next `count` bytes of the stream to `destination`; any failure ends the
// process with "Error, couldn't decode attached data.".
void read_payload_bytes(void* destination, uint64_t count);

// The same for a caller that only reads the bytes: returns where the next `count` bytes are,
// inside the window when they lie there whole (no copy), otherwise copied to `scratch` (which
// holds `count` bytes). The bytes stay valid until the next request. Decodes exactly when
// read_payload_bytes would.
const void* read_payload_view(void* scratch, uint32_t count);

// Bytes already decoded and not yet handed out, with where they are: a look into the window
// that never decodes. Handing them out is done by skip_payload_bytes, which takes at most that
// many. Lets a caller scan small fields (name units) without a request per field.
uint32_t payload_bytes_at_hand(const uint8_t** at);
void skip_payload_bytes(uint32_t count);

// After the stream's last byte was read: decodes on to the end of the frame, so that the
// frame's content checksum, when it has one, is checked. False when the frame holds more
// content, is damaged or ends too soon.
bool payload_frame_complete(void);

// Frees the decoder context, then the window.
void close_payload_reader(void);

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

// Frees the decoder context, then the window.
void close_payload_reader(void);

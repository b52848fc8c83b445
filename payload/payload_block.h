// The payload block: "QVZ", one zstd frame whose content is the payload stream, two zero bytes
// and an 8-byte trailer. The launcher reads the magic and, through the decoder, the frame;
// never the pad or the trailer.
#pragma once

#include <stdint.h>

enum { PAYLOAD_MAGIC_SIZE = 3 };

// The block's bounds, fixed when the executable was made.
extern const uint8_t* payload_block;
extern uint64_t payload_block_size;

// Takes the block's bounds from the executable's image. An image without a block gets an empty
// one, which then fails the magic test like any block without the magic.
void locate_payload_block(void);

// True when the block begins with "QVZ".
bool payload_block_has_magic(void);

// The payload block's bounds and magic. Operating-system independent.
#include "payload/payload_block.h"

#include "platform/os.h"

const uint8_t* payload_block;
uint64_t payload_block_size;

void locate_payload_block(void) {
    // When the platform finds no block, the bounds are reset to null and zero, so the magic test
    // fails on size alone.
    if (!os_payload_block(&payload_block, &payload_block_size)) {
        payload_block = nullptr;
        payload_block_size = 0;
    }
}

bool payload_block_has_magic(void) {
    // The size test comes first, so an empty block is never read through its null pointer.
    return payload_block_size >= PAYLOAD_MAGIC_SIZE && payload_block[0] == 'Q' &&
           payload_block[1] == 'V' && payload_block[2] == 'Z';
}

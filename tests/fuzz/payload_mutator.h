// Mutations that know the payload block, for both fuzz targets. Flipping bytes of a zstd frame
// mostly breaks the frame, so byte mutations alone exercise the decoder but seldom get a new
// name, size or folder nesting through it to the code behind. Here a block is decoded, its
// payload stream changed (names, sizes, entries added, repeated, dropped, bytes after the end)
// and compressed again into a block with the packer's frame header.
#pragma once

#include <stddef.h>
#include <stdint.h>

// libFuzzer's custom mutator for inputs that may be payload blocks: about half of the time, and
// whenever DATA is not a block ("QVZ" first) or the result would exceed MAX_SIZE, libFuzzer's
// own byte mutations (LLVMFuzzerMutate); otherwise a mutation of the decoded stream. Returns
// the new size. The same SEED gives the same result.
size_t mutate_payload_block(uint8_t* data, size_t size, size_t max_size, unsigned int seed);

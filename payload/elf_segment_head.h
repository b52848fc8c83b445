// The head of a Linux executable's payload segment: the last loadable segment of the stub, which
// the kernel maps at execve like every other, so the launcher reads the block by address and
// never opens its own file (there may be no /proc, and the file may be unreadable). The stub's
// linker script puts three sections there, in this order and without gaps: .tvhead (this head),
// .tvpay (the payload block) and .tvcfg (the settings, the same texts as a Windows executable's
// .tvcfg section). The packer writes block and settings into the last two, grows the segment and
// the sections to hold them and fills the head. Strip tools keep all of it: the sections are
// allocated and lie inside a loaded segment.
//
// All fields little-endian, offsets counted from the head's first byte:
//    0  16 bytes  ELF_SEGMENT_HEAD_MAGIC
//   16  8 bytes   block offset
//   24  8 bytes   block size (0 in the stub itself: no block, as a block without the magic)
//   32  8 bytes   settings offset
//   40  8 bytes   settings size (0: no settings)
//   48  16 bytes  zero
#pragma once

#include <stdint.h>

enum {
    ELF_SEGMENT_HEAD_SIZE = 64,
    ELF_SEGMENT_HEAD_MAGIC_SIZE = 16,
    ELF_SEGMENT_HEAD_BLOCK_OFFSET = 16,
    ELF_SEGMENT_HEAD_BLOCK_SIZE = 24,
    ELF_SEGMENT_HEAD_SETTINGS_OFFSET = 32,
    ELF_SEGMENT_HEAD_SETTINGS_SIZE = 40,
};

// "TVONEFILE-ELF-1" and its terminator.
#define ELF_SEGMENT_HEAD_MAGIC "TVONEFILE-ELF-1"

// Reads payload blocks back: finds the frame in the block's bytes and walks the payload stream
// it holds, decompressing as it goes (a block is never held decompressed).
//
// Everything works on a view of bytes, so the block may come from a block file, from the
// section of an executable that carries it, or from memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

#include "pack/names.h"

namespace pack {

struct ByteView {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The Zstandard frame inside BLOCK, after checking the magic, the pad, the trailer and the
// frame header bytes. Problems are reported as "WHAT: PROBLEM".
ByteView frame_of_block(ByteView block, const std::string& what);

// One file of the payload as the stream declares it.
struct PayloadEntry {
    std::u16string name;
    uint64_t size;
};

// Decompresses FRAME and calls ON_ENTRY for each file in stream order; ON_CONTENT, if given,
// receives each file's bytes in pieces (after its ON_ENTRY). Refuses a stream that breaks the
// format: bad or overlong names, content cut short, no terminator, data after it, a second
// frame, a frame cut short. Names are checked by NAME_RULES: a Linux executable's block may
// hold names that Windows refuses.
void read_payload(ByteView frame, const std::string& what, const std::function<void(const PayloadEntry&)>& on_entry,
                  const std::function<void(const uint8_t*, size_t)>& on_content = nullptr,
                  NameRules name_rules = NameRules::kWindows);

}  // namespace pack

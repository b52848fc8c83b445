#include "pack/list_entries.h"

#include "pack/locate_block.h"
#include "pack/text.h"

namespace pack {

void list_entries(ByteView file, const std::string& what,
                  const std::function<void(uint64_t size, const std::string& name)>& on_line) {
    ByteView frame = frame_of_block(locate_block(file, what), what);
    read_payload(frame, what, [&](const PayloadEntry& entry) {
        // The reader has checked the name is valid UTF-16.
        on_line(entry.size, encode_utf8(*decode_utf16(entry.name)));
    });
}

}  // namespace pack

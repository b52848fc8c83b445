// The executable's payload block, fake side of the seam: FakeOs::payload_block, or the bytes
// FakeOs::payload_block_bytes points to.
#include "platform/fake/fake_os.h"
#include "platform/os.h"

bool os_payload_block(const uint8_t** start, uint64_t* size) {
    if (!fake_os().has_payload_block) return false;
    if (fake_os().payload_block_bytes != nullptr) {
        *start = fake_os().payload_block_bytes;
        *size = fake_os().payload_block_bytes_size;
        return true;
    }
    *start = (const uint8_t*)fake_os().payload_block.data();
    *size = fake_os().payload_block.size();
    return true;
}

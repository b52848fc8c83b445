/*
 * Finds the payload in a packed Linux executable through its program headers. It picks the
 * loadable segment whose bytes start with the head's magic, reads the four little-endian 64-bit
 * fields of the head, and checks that the block and settings they name lie inside that segment's
 * file bytes.
 */
#include "pack/elf/linux_output.h"

#include <string.h>

#include "pack/elf/elf_file.h"
#include "pack/error.h"
#include "payload/elf_segment_head.h"

namespace pack::elf {

namespace {

// Reads a little-endian 64-bit value, starting from the last byte. For example, bytes 01 02 00 00
// 00 00 00 00 give 0x0201.
uint64_t field(const uint8_t* head, int offset) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | head[offset + i];
    return value;
}

}  // namespace

std::optional<LinuxPayload> find_linux_payload(ByteView file, const std::string& what) {
    ElfFile elf = read_elf_file(file, false);
    if (elf.status == ElfFile::kDamaged) fail(what, "damaged ELF file: " + elf.problem);
    const Segment* found = nullptr;
    for (const Segment& s : elf.segments) {
        // A segment shorter than the head cannot hold the magic and the four fields, so it is
        // skipped.
        if (s.type != kSegmentLoad || s.filesz < ELF_SEGMENT_HEAD_SIZE) continue;
        // When more than one segment matches, the last one in header order wins.
        if (memcmp(file.data + s.offset, ELF_SEGMENT_HEAD_MAGIC, ELF_SEGMENT_HEAD_MAGIC_SIZE) == 0) found = &s;
    }
    if (!found) return std::nullopt;
    // The launcher reads only what the kernel mapped from the file: the segment's file bytes.
    const uint8_t* head = file.data + found->offset;
    uint64_t room = found->filesz;
    uint64_t block_at = field(head, ELF_SEGMENT_HEAD_BLOCK_OFFSET), block_size = field(head, ELF_SEGMENT_HEAD_BLOCK_SIZE);
    uint64_t settings_at = field(head, ELF_SEGMENT_HEAD_SETTINGS_OFFSET);
    uint64_t settings_size = field(head, ELF_SEGMENT_HEAD_SETTINGS_SIZE);
    if (block_size == 0) fail(what, "Linux launcher without a payload (the stub itself)");
    // Writing the test as a subtraction from room avoids the overflow that block_at + block_size
    // could reach.
    if (block_at > room || block_size > room - block_at) fail(what, "the payload head names a block outside its segment");
    // A settings size of 0 means no settings, and its offset is then not checked.
    if (settings_size != 0 && (settings_at > room || settings_size > room - settings_at)) {
        fail(what, "the payload head names settings outside its segment");
    }
    LinuxPayload payload;
    payload.block = ByteView{head + block_at, static_cast<size_t>(block_size)};
    if (settings_size != 0) payload.settings = ByteView{head + settings_at, static_cast<size_t>(settings_size)};
    return payload;
}

LinuxPayload linux_payload(ByteView file, const std::string& what) {
    std::optional<LinuxPayload> payload = find_linux_payload(file, what);
    if (!payload) fail(what, "executable was not made by tarvos-onefile: it carries no payload (no payload segment)");
    return *payload;
}

}  // namespace pack::elf

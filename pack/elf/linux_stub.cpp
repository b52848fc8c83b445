/*
 * Reads the launcher stub and writes a packed executable from it. parse_linux_stub checks that the
 * stub is a position-independent program whose last loadable segment holds exactly .tvhead
 * followed by two placeholder sections, .tvpay and .tvcfg, with nothing loaded after it. It also
 * records the file offsets of the headers to patch and of the unloaded sections that follow.
 * write_linux_executable uses that LinuxStub to patch a copy of the stub's bytes: the segment
 * sizes, the head fields, the two section headers, the moved section offsets and e_shoff. It then
 * writes the prefix, the block, the settings, zero padding and the shifted tail.
 */
#include "pack/elf/linux_stub.h"

#include <string.h>

#include <algorithm>

#include "pack/elf/elf_file.h"
#include "pack/error.h"
#include "pack/exe/share.h"
#include "pack/os/os.h"
#include "payload/elf_segment_head.h"

namespace pack::elf {

namespace {

// The size of each of .tvpay and .tvcfg in the stub.
constexpr uint64_t kPlaceholderSize = 8;
// What follows the segment is moved as a whole; an alignment beyond a page is no stub of ours.
constexpr uint64_t kMaxTailAlignment = 4096;
// The block is copied 1 MiB at a time.
constexpr size_t kChunkSize = 1 << 20;

[[noreturn]] void not_ours(const std::string& what, const std::string& why) {
    fail(what, "not a Linux launcher stub of tarvos-onefile: " + why);
}

const Section* section_named(const ElfFile& file, const char* name) {
    for (const Section& s : file.sections) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

// Writes VALUE as 8 little-endian bytes.
void put64(uint8_t* at, uint64_t value) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// ALIGNMENT must not be 0. For example, (4100, 4096) gives 8192 and (4096, 4096) gives 4096.
uint64_t round_up(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

LinuxStub parse_linux_stub(std::vector<uint8_t> bytes, const std::string& what) {
    ByteView view{bytes.data(), bytes.size()};
    ElfFile file = read_elf_file(view, false);
    if (file.status == ElfFile::kNotElf) not_ours(what, "not an ELF file");
    if (file.status == ElfFile::kDamaged) not_ours(what, "damaged ELF file (" + file.problem + ")");
    std::string problem = target_problem(file);
    if (!problem.empty()) not_ours(what, problem);
    if (file.type != kTypeShared || file.interpreter.empty()) not_ours(what, "not a position-independent executable");

    const Segment* last = nullptr;
    for (const Segment& s : file.segments) {
        // The payload segment is taken to be the loadable one with the highest address, whatever
        // its place in the table.
        if (s.type == kSegmentLoad && (!last || s.vaddr > last->vaddr)) last = &s;
    }
    const Section* head = section_named(file, ".tvhead");
    const Section* payload = section_named(file, ".tvpay");
    const Section* settings = section_named(file, ".tvcfg");
    if (!last || !head || !payload || !settings) not_ours(what, "no payload segment with .tvhead, .tvpay and .tvcfg");
    // The segment's size in the stub: the head plus the two 8-byte placeholders.
    const uint64_t size = ELF_SEGMENT_HEAD_SIZE + 2 * kPlaceholderSize;
    // All three sections must sit back to back in both the file and memory, starting where the
    // segment does. Writing new sizes into .tvpay and .tvcfg then keeps the segment exactly the
    // head, block and settings.
    bool laid_out = head->offset == last->offset && head->addr == last->vaddr && head->size == ELF_SEGMENT_HEAD_SIZE &&
                    payload->offset == head->offset + head->size && payload->addr == head->addr + head->size &&
                    payload->size == kPlaceholderSize && settings->offset == payload->offset + payload->size &&
                    settings->addr == payload->addr + payload->size && settings->size == kPlaceholderSize &&
                    last->filesz == size && last->memsz == size;
    if (!laid_out) not_ours(what, "its last loadable segment is not exactly .tvhead, .tvpay and .tvcfg");
    if (memcmp(bytes.data() + head->offset, ELF_SEGMENT_HEAD_MAGIC, ELF_SEGMENT_HEAD_MAGIC_SIZE) != 0) {
        not_ours(what, "its .tvhead section does not start with " ELF_SEGMENT_HEAD_MAGIC);
    }

    LinuxStub stub;
    // These header_at values are file offsets into the stub's bytes, patched in place by
    // write_linux_executable.
    stub.segment_header = last->header_at;
    stub.segment_offset = last->offset;
    stub.segment_vaddr = last->vaddr;
    stub.segment_end = last->offset + size;
    stub.head_section = head->header_at;
    stub.payload_section = payload->header_at;
    stub.settings_section = settings->header_at;
    // Nothing the program loads may lie after the segment: the segment grows into that room.
    for (const Segment& s : file.segments) {
        // Segments with no file bytes are ignored. Any other segment whose bytes reach past the
        // start of the payload segment is refused, because the tail moves.
        if (&s != last && s.filesz != 0 && s.offset + s.filesz > stub.segment_offset) {
            not_ours(what, "a segment other than the payload segment lies after it in the file");
        }
    }
    // The section header table moves with the tail, so it must start at or after the segment's
    // end.
    if (file.section_table < stub.segment_end) not_ours(what, "the section header table lies before the payload segment");
    // The tail's alignment starts at 8, the alignment the 64-bit section header table needs.
    stub.tail_alignment = 8;  // the section header table's
    for (const Section& s : file.sections) {
        // The three payload sections are rewritten directly, so they are not moved.
        if (s.header_at == head->header_at || s.header_at == payload->header_at || s.header_at == settings->header_at) {
            continue;
        }
        // Sections before the segment's end keep their offsets. NOBITS sections have no file bytes
        // to move.
        if (s.offset < stub.segment_end || s.type == kSectionNoBits) continue;
        if (s.flags & kSectionAlloc) not_ours(what, "the loaded section " + s.name + " lies after the payload segment");
        // An addralign of 0 is treated as 1. Any other value must be a power of two no larger than
        // a page.
        uint64_t alignment = std::max<uint64_t>(s.addralign, 1);
        if ((alignment & (alignment - 1)) != 0 || alignment > kMaxTailAlignment) {
            not_ours(what, "section " + s.name + " has an alignment the packer does not keep");
        }
        stub.tail_alignment = std::max(stub.tail_alignment, alignment);
        stub.moved_sections.push_back(s.header_at);
    }
    stub.bytes = std::move(bytes);
    stub.what = what;
    return stub;
}

LinuxStub load_linux_stub() {
    std::string path = join_path(exe::share_folder(), kLinuxStubFileName, os::path_style());
    // The stub is read from the share folder, its size bounded by kMaxStubSize.
    return parse_linux_stub(exe::read_small_file(path, exe::kMaxStubSize, "Linux launcher stub"), path);
}

LinuxLayout write_linux_executable(const LinuxStub& stub, const exe::BlockFile& block, ByteSink& out,
                                   const std::vector<uint8_t>& settings) {
    LinuxLayout layout;
    layout.payload_size = block.size();
    layout.settings_size = settings.size();
    if (layout.payload_size == 0) fail(block.what(), "block is empty");
    const uint64_t content = ELF_SEGMENT_HEAD_SIZE + layout.payload_size + layout.settings_size;
    const uint64_t new_end = stub.segment_offset + content;
    // What followed the segment keeps its offsets modulo its largest alignment.
    const uint64_t a = stub.tail_alignment;
    // The tail starts at the next multiple of A at or after the new end, plus the tail's old
    // offset modulo A, so every moved section keeps its alignment. For example, segment_end
    // 0x5010, A 8 and new_end 0x9003 give tail_at 0x9008 and a shift of 0x3FF8.
    const uint64_t tail_at = round_up(new_end, a) + stub.segment_end % a;
    const uint64_t shift = tail_at - stub.segment_end;
    layout.file_size = stub.bytes.size() + shift;

    std::vector<uint8_t> bytes = stub.bytes;
    uint8_t* segment = bytes.data() + stub.segment_header;
    // In a 64-bit program header, p_filesz is at byte 32 and p_memsz at byte 40.
    put64(segment + 32, content);  // p_filesz
    put64(segment + 40, content);  // p_memsz
    uint8_t* head = bytes.data() + stub.segment_offset;
    // Offsets in the head count from the segment's start: the block follows the head, and the
    // settings follow the block.
    put64(head + ELF_SEGMENT_HEAD_BLOCK_OFFSET, ELF_SEGMENT_HEAD_SIZE);
    put64(head + ELF_SEGMENT_HEAD_BLOCK_SIZE, layout.payload_size);
    put64(head + ELF_SEGMENT_HEAD_SETTINGS_OFFSET, ELF_SEGMENT_HEAD_SIZE + layout.payload_size);
    put64(head + ELF_SEGMENT_HEAD_SETTINGS_SIZE, layout.settings_size);
    const uint64_t payload_at = stub.segment_offset + ELF_SEGMENT_HEAD_SIZE;
    const uint64_t payload_addr = stub.segment_vaddr + ELF_SEGMENT_HEAD_SIZE;
    // In a 64-bit section header, sh_addr is at byte 16, sh_offset at 24 and sh_size at 32.
    put64(bytes.data() + stub.payload_section + 16, payload_addr);
    put64(bytes.data() + stub.payload_section + 24, payload_at);
    put64(bytes.data() + stub.payload_section + 32, layout.payload_size);
    put64(bytes.data() + stub.settings_section + 16, payload_addr + layout.payload_size);
    put64(bytes.data() + stub.settings_section + 24, payload_at + layout.payload_size);
    put64(bytes.data() + stub.settings_section + 32, layout.settings_size);
    for (uint64_t header : stub.moved_sections) {
        uint64_t offset = 0;
        // Reads the section's current little-endian sh_offset, so the shift can be added to it.
        for (int i = 7; i >= 0; --i) offset = (offset << 8) | bytes[header + 24 + i];
        put64(bytes.data() + header + 24, offset + shift);
    }
    uint64_t section_table = 0;
    // e_shoff is at byte 40 of the 64-bit file header.
    for (int i = 7; i >= 0; --i) section_table = (section_table << 8) | bytes[40 + i];
    put64(bytes.data() + 40, section_table + shift);  // e_shoff

    // Writes the patched bytes up to the end of the head. The stub's placeholder bytes are not
    // written.
    out.write(bytes.data(), stub.segment_offset + ELF_SEGMENT_HEAD_SIZE);
    std::vector<uint8_t> buffer(kChunkSize);
    for (uint64_t at = 0; at < layout.payload_size;) {
        size_t take = static_cast<size_t>(std::min<uint64_t>(buffer.size(), layout.payload_size - at));
        block.read_at(at, buffer.data(), take);
        out.write(buffer.data(), take);
        at += take;
    }
    // The block must not have more bytes than the size taken at the start, or the sizes just
    // written would be wrong.
    if (block.has_bytes_at(layout.payload_size)) fail(block.what(), "block grew while being read");
    if (!settings.empty()) out.write(settings.data(), settings.size());
    // Zeros fill the gap between the settings' end and the aligned start of the tail.
    write_zeros(out, tail_at - new_end);
    // The tail is written from the patched copy, so the moved section headers and the section
    // table carry their new offsets.
    out.write(bytes.data() + stub.segment_end, bytes.size() - stub.segment_end);
    return layout;
}

}  // namespace pack::elf

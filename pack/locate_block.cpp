/*
 * Finds the payload block inside a file: a Windows executable's ".tvpay" section, a Linux
 * executable's payload through elf::linux_payload, or the whole file taken as a bare block. The PE
 * path reads the header offset at 0x3c, then the COFF header, then the section table, and checks
 * each region against the file size before reading it. Every problem is raised through fail with
 * WHAT as its subject.
 */
#include "pack/locate_block.h"

#include <string.h>

#include "pack/elf/elf_file.h"
#include "pack/elf/linux_output.h"
#include "pack/error.h"

namespace pack {

namespace {

// Little-endian reads; the caller must already have checked that the bytes lie inside the view.
uint32_t u16_at(ByteView v, uint64_t at) { return v.data[at] | (v.data[at + 1] << 8); }
uint32_t u32_at(ByteView v, uint64_t at) {
    return v.data[at] | (v.data[at + 1] << 8) | (v.data[at + 2] << 16) | (static_cast<uint32_t>(v.data[at + 3]) << 24);
}

constexpr uint64_t kCoffHeaderSize = 20;
constexpr uint64_t kSectionHeaderSize = 40;

}  // namespace

std::optional<ByteView> find_optional_pe_section(ByteView file, const std::string& name, const std::string& what) {
    // 0x40 bytes cover the DOS header, so reading the PE offset at 0x3c stays inside the file.
    if (file.size < 0x40 || file.data[0] != 'M' || file.data[1] != 'Z') fail(what, "not a Windows executable");
    uint64_t pe = u32_at(file, 0x3c);
    if (pe + 4 + kCoffHeaderSize > file.size || memcmp(file.data + pe, "PE\0\0", 4) != 0) {
        fail(what, "not a Windows executable (no PE header)");
    }
    uint64_t coff = pe + 4;
    uint32_t sections = u16_at(file, coff + 2);
    uint32_t optional_size = u16_at(file, coff + 16);
    // The section table follows the optional header, whose size is at COFF offset 16; the section
    // count is at offset 2.
    uint64_t table = coff + kCoffHeaderSize + optional_size;
    if (table + sections * kSectionHeaderSize > file.size) fail(what, "section table runs past the end of the file");
    char wanted[8] = {};
    // Section names are compared as 8 bytes padded with zeros, so a name longer than 8 is cut to
    // its first 8.
    memcpy(wanted, name.data(), name.size() < 8 ? name.size() : 8);
    for (uint32_t i = 0; i < sections; ++i) {
        uint64_t header = table + i * kSectionHeaderSize;
        if (memcmp(file.data + header, wanted, 8) != 0) continue;
        uint64_t virtual_size = u32_at(file, header + 8);
        uint64_t raw_size = u32_at(file, header + 16);
        uint64_t raw_at = u32_at(file, header + 20);
        // Only virtual_size bytes are returned, so the file's padding past them is left out.
        if (virtual_size > raw_size) fail(what, "section " + name + " is larger than its data in the file");
        if (raw_at + virtual_size > file.size) fail(what, "section " + name + " runs past the end of the file");
        return ByteView{file.data + raw_at, static_cast<size_t>(virtual_size)};
    }
    return std::nullopt;
}

ByteView find_pe_section(ByteView file, const std::string& name, const std::string& what) {
    std::optional<ByteView> section = find_optional_pe_section(file, name, what);
    // A missing ".tvpay" gets its own message, because it means the file is not a packed
    // executable at all.
    if (!section && name == ".tvpay") {
        fail(what, "executable was not made by tarvos-onefile: it carries no payload (no .tvpay section)");
    }
    if (!section) fail(what, "executable carries no " + name + " section");
    return *section;
}

ByteView locate_block(ByteView file, const std::string& what) {
    if (file.size >= 2 && file.data[0] == 'M' && file.data[1] == 'Z') return find_pe_section(file, ".tvpay", what);
    if (elf::starts_as_elf(file)) return elf::linux_payload(file, what).block;
    // Neither PE nor ELF: the file itself is taken as the block and left for the block reader to
    // check.
    return file;
}

}  // namespace pack

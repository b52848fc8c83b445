// The Linux launcher stub as the packer reads it, and the Linux executable made from it.
//
// The stub is a position-independent ELF executable whose last loadable segment (read-only,
// after everything else it maps) holds exactly three sections, in this order and without
// gaps: .tvhead (the head of payload/elf_segment_head.h, 64 bytes), .tvpay and .tvcfg (a
// placeholder quadword each). After that segment's bytes the file holds only what the program
// does not load: sections such as .comment and .shstrtab, and the section header table.
//
// The executable: the stub's bytes up to the segment, then the head (naming the block at
// offset 64 and the settings right after it), the block, the settings; the segment's file and
// memory sizes grown to hold exactly these, the three section headers set to match, and what
// followed the segment moved after the new end, at the same offsets modulo its alignment. The
// kernel maps the whole segment at execve; strip tools keep it, as they keep every allocated
// section inside a loaded segment.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pack/byte_sink.h"
#include "pack/exe/file_io.h"

namespace pack::elf {

constexpr const char* kLinuxStubFileName = "launcher-linux-x86_64";

struct LinuxStub {
    std::vector<uint8_t> bytes;  // the whole stub file
    uint64_t segment_header = 0;  // file offset of the payload segment's program header
    uint64_t segment_offset = 0;  // file offset of the segment: the head's first byte
    uint64_t segment_vaddr = 0;
    uint64_t segment_end = 0;     // file offset after the stub's segment
    uint64_t tail_alignment = 1;  // the largest alignment among what follows the segment
    uint64_t head_section = 0, payload_section = 0, settings_section = 0;  // section header offsets
    std::vector<uint64_t> moved_sections;  // section headers of what follows the segment
    std::string what;
};

// Checks the stub file's bytes; refuses, as PackError "WHAT: PROBLEM", anything that is not a
// 64-bit x86-64 ELF executable laid out as above.
LinuxStub parse_linux_stub(std::vector<uint8_t> bytes, const std::string& what);

// Reads and checks the Linux stub from the packer's share folder.
LinuxStub load_linux_stub();

struct LinuxLayout {
    uint64_t payload_size = 0;
    uint64_t settings_size = 0;
    uint64_t file_size = 0;
};

// Writes the executable to OUT: STUB around the block BLOCK (read in pieces, never held whole)
// and SETTINGS (empty: none). Refuses an empty block, and one that grows while it is read.
LinuxLayout write_linux_executable(const LinuxStub& stub, const exe::BlockFile& block, ByteSink& out,
                                   const std::vector<uint8_t>& settings);

}  // namespace pack::elf

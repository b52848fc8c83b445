// Where the payload sits in a Linux executable made by the packer: the head of
// payload/elf_segment_head.h at the start of a loadable segment, naming the block and the
// settings inside that segment's bytes. Found through the program headers, as the kernel maps
// it: section headers may be gone after a strip.
#pragma once

#include <optional>
#include <string>

#include "pack/block_reader.h"

namespace pack::elf {

struct LinuxPayload {
    ByteView block;
    ByteView settings;  // size 0: none
};

// The payload of the ELF file FILE; nullopt when no loadable segment starts with the head's
// magic. Refuses, as PackError "WHAT: PROBLEM", a head that names bytes outside its segment,
// and the stub itself (a head with an empty block).
std::optional<LinuxPayload> find_linux_payload(ByteView file, const std::string& what);

// As find_linux_payload, refusing an ELF file without a payload segment.
LinuxPayload linux_payload(ByteView file, const std::string& what);

}  // namespace pack::elf

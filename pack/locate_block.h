// Where the payload block sits in a file given to `list`: a block file is the block; a Windows
// executable (it starts with "MZ") carries it as the raw data of its PE section ".tvpay", a
// Linux one (it starts with "\x7fELF") in its payload segment (pack/elf/linux_output.h).
#pragma once

#include <optional>
#include <string>

#include "pack/block_reader.h"

namespace pack {

// The VIRTUALSIZE bytes of raw data of the section NAME (at most 8 characters) of the PE image
// FILE. Refuses, as "WHAT: PROBLEM", a malformed image or one without that section.
ByteView find_pe_section(ByteView file, const std::string& name, const std::string& what);

// As find_pe_section, but nullopt for an image without that section.
std::optional<ByteView> find_optional_pe_section(ByteView file, const std::string& name, const std::string& what);

// The block in FILE: the ".tvpay" section of a Windows executable, the payload segment's block
// of a Linux one, otherwise the whole file.
ByteView locate_block(ByteView file, const std::string& what);

}  // namespace pack

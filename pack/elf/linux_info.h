// What `info` tells about a Linux executable made by the packer, read from its bytes with every
// offset checked: a damaged file is one PackError, never a read outside the bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pack/block_reader.h"

namespace pack::elf {

// The "key: value" pairs of `info` for the Linux executable BYTES, in this order:
//
//   target              linux-x86_64
//   main module         a shared library (loaded and entered at run_code) or a program
//   stub needs          the highest glibc symbol version the executable itself needs
//   application needs   the highest glibc symbol version any ELF file of the payload needs,
//                       with the first file that needs it; "no glibc symbol versions" without
//   payload             the block's length: "N bytes"
//   entries             the files in the payload (the whole stream is decoded and checked)
//   extract dir         as for a Windows executable
//   start in            "the application's folder", only with --start-in app
//
// Refuses, as PackError "WHAT: PROBLEM", anything it cannot read.
std::vector<std::pair<std::string, std::string>> describe_linux_executable(ByteView bytes, const std::string& what);

}  // namespace pack::elf

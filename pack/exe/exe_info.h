// What `info` tells about an executable made by the packer, read from its bytes with every
// offset checked: a damaged file is one PackError, never a read outside the bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pack/block_reader.h"
#include "pack/exe/extract_dir_setting.h"

namespace pack::exe {

// The "key: value" pairs of `info` for the executable BYTES, in this order:
//
//   subsystem          GUI, console, or other (N)
//   execution level    the manifest's requestedExecutionLevel level, or none (...)
//   active code page   the manifest's activeCodePage (UTF-8 with --utf8), only when it has one
//   file version, product version, company, product, description, copyright, internal name,
//   original filename  from the version resource, only when there is one; each string only
//                      when the table has it
//   icon group         the first icon group's name or ID, only when it is not ID 1
//   icons              the sizes in the first icon group, WxH, or none
//   payload            the .tvpay section's length: "N bytes"
//   entries            the files in the payload (the whole stream is decoded and checked)
//   extract dir        the stored directory spec, or the built-in one, and whether the run is
//                      cached (the same directory on every start)
//   failure dialog     only with --failure-dialog
//   main module        "a program, started as it is", only when it is one; "a program for x86
//                      (32-bit), started as it is" for an x86 one
//   start in           "the application's folder", only with --start-in app
//   signed             "yes (SHA-256 digest verified; certificate chain not checked)" when
//                      the signature's digest is the file's, "no" without a certificate
//                      table, "signature does not match (WHY)" otherwise
//
// Texts from the file are made printable (see printable()), so every pair is one line.
// Refuses, as PackError "WHAT: PROBLEM", anything it cannot read.
std::vector<std::pair<std::string, std::string>> describe_exe(ByteView bytes, const std::string& what);

// The value of "extract dir" for SETTINGS (read from WHAT): the spec and whether the run is
// cached. Refuses a spec that holds a control character (damage).
std::string extract_dir_text(const StoredSettings& settings, const std::string& what);

// describe_exe in two parts: what the image's headers and resources say, and where the block
// is, without decoding it (decoding needs a decoder with the payload's 128 MiB window).
struct ImageDescription {
    std::vector<std::pair<std::string, std::string>> lines;  // subsystem up to icons
    ByteView block;                                          // the .tvpay section's bytes
    std::string signature;                                   // the value of "signed"
};
ImageDescription describe_image(ByteView bytes, const std::string& what);

}  // namespace pack::exe

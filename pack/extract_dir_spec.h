// The rules for --extract-dir: the directory spec an executable carries instead of the
// launcher's built-in one. Pure functions over text, no I/O.
//
// A spec is read by the launcher's expansion: literal text, and placeholder names between
// braces ({TEMP}, {HOME}, {CACHE_DIR}, {PROGRAM}, {PROGRAM_BASE}, {PROGRAM_DIR}, {PID},
// {RANDOM}, {TIME_US}, {TIME}, any letter case). The packer adds two build-time tokens that it
// replaces before storing: {PAYLOAD_ID} and {NAME}. The launcher's expansion passes over
// unbalanced braces quietly; here they are refused, with unknown and empty names, so that a
// mistake shows when packing and not on a user's machine.
#pragma once

#include <stdint.h>

#include <array>
#include <string>

#include "pack/file_path.h"

namespace pack {

// The built-in spec of the launcher, shown for an executable that carries none.
constexpr const char* kBuiltInExtractDirSpec = "{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";

// --cache: one directory per application name and payload, below the user's local application
// data.
constexpr const char* kCacheExtractDirSpec = "{CACHE_DIR}\\tarvos-onefile\\{NAME}-{PAYLOAD_ID}";

// The longest spec stored, in UTF-16 units: the launcher copies it into a buffer of 1024.
constexpr size_t kMaxStoredSpecUnits = 1023;

// What is wrong with SPEC (UTF-8, as given on the command line), or "" if nothing. Without
// ALLOW_SHARED the spec must start with a per-user location ({TEMP}, {HOME}, {CACHE_DIR}) or
// {PROGRAM_DIR}, followed by a backslash (or '/') and a folder below it. With or without it,
// no component may be '.' or '..' or what Windows reads as them, with '/' and '\' both
// separating components, and the spec may not start with an environment variable (%TEMP%).
std::string extract_dir_spec_problem(const std::string& spec, bool allow_shared);

// The same for a Linux executable: a per-user location or {PROGRAM_DIR} first (the Linux
// launcher takes no other), no '.' or '..' component, and for a cached spec none of the
// user's own folders of a Linux home (.config, Documents...) nor the cache's folder itself.
// Windows' rules for folder names do not apply.
std::string linux_extract_dir_spec_problem(const std::string& spec);

// True when SPEC (checked) holds the placeholder NAME (upper case), in any letter case.
bool spec_has_placeholder(const std::string& spec, const char* name);

// True when SPEC (checked) starts with the placeholder NAME (upper case), in any letter case.
bool spec_starts_with(const std::string& spec, const char* name);

// True when SPEC (checked) names the same directory on every start: none of {PID}, {TIME},
// {TIME_US}, {RANDOM}.
bool spec_is_cached(const std::string& spec);

// SPEC (checked) as it is stored: {PAYLOAD_ID} and {NAME} replaced by PAYLOAD_ID and NAME, every
// other placeholder kept as written, and each '/' of the literal text written '\', which
// Windows reads alike and the launcher's own folder handling expects.
std::string substitute_build_tokens(const std::string& spec, const std::string& payload_id, const std::string& name);

// {PAYLOAD_ID}: the first 8 bytes of the block's SHA-256 as 16 lowercase hex digits.
std::string payload_id_of_digest(const std::array<uint8_t, 32>& sha256);

// {NAME}: the last component of OUTPUT, a path of STYLE (the running system's), without its
// extension (from its last '.', unless that is its first character).
std::string name_of_output(const std::string& output, PathStyle style);

// What is wrong with NAME as the value of {NAME}, or "": it must be a valid Windows folder
// name and hold no brace, which the launcher would read as a placeholder.
std::string name_token_problem(const std::string& name);

}  // namespace pack

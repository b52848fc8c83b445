// The RT_VERSION resource: what the shell's Properties page, installers and inventory tools
// read as the file's version, product and company. One VS_VERSIONINFO block: the fixed part
// (VS_FIXEDFILEINFO), a StringFileInfo with one string table for US English in Unicode
// ("040904b0"), and a VarFileInfo whose Translation names that same language and code page.
#pragma once

#include <stdint.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace pack::exe {

constexpr uint16_t kRtVersion = 16;

// Four 16-bit parts, most significant first: 1.2.3.4 is {1, 2, 3, 4}.
using VersionNumber = std::array<uint16_t, 4>;

struct VersionInfo {
    VersionNumber file_version{};
    VersionNumber product_version{};
    // The string table in the order it is written: (key, value) pairs, values in UTF-8 and
    // checked beforehand (valid UTF-8, no control characters, within kMaxVersionTextUnits).
    std::vector<std::pair<std::string, std::string>> strings;
};

// A version string's longest value in UTF-16 units. The whole block's length is a 16-bit
// field; with this bound every table the options can make stays far below 64 KiB.
constexpr size_t kMaxVersionTextUnits = 1024;

// "A.B.C.D".
std::string version_text(const VersionNumber& version);

// The VS_VERSIONINFO bytes for INFO.
std::vector<uint8_t> version_resource(const VersionInfo& info);

}  // namespace pack::exe

// Reading a VS_VERSIONINFO resource back (for `info`), every length checked against the bytes
// it claims.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pack/block_reader.h"
#include "pack/exe/version_resource.h"

namespace pack::exe {

struct ReadVersion {
    VersionNumber file_version{};
    VersionNumber product_version{};
    // The first string table's (key, value) pairs in UTF-8, in their order.
    std::vector<std::pair<std::string, std::string>> strings;
};

// Parses DATA; a malformed resource is refused as PackError "WHAT: version resource ...".
ReadVersion read_version_resource(ByteView data, const std::string& what);

}  // namespace pack::exe

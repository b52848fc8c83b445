// Reading the resource tree of an executable back (for `info`): the three levels type -> id ->
// language that build_resource_section writes, walked with every offset checked.
#pragma once

#include <stdint.h>

#include <vector>

#include "pack/block_reader.h"
#include "pack/exe/pe_reader.h"

namespace pack::exe {

struct FoundResource {
    uint32_t type;
    uint32_t id;
    uint32_t language;
    ByteView data;
};

// Every resource of FILE that has a numeric type and id, in the tree's order; empty when the
// image has no resource directory. A damaged tree is refused as PackError.
std::vector<FoundResource> read_resources(const PeFile& file);

// The first of RESOURCES of type TYPE (lowest id, then lowest language), or null.
const FoundResource* first_resource(const std::vector<FoundResource>& resources, uint32_t type);

}  // namespace pack::exe

// Reading the resource tree of an executable back (for `info`): the three levels type -> name ->
// language that build_resource_section writes, walked with every offset checked.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pack/block_reader.h"
#include "pack/exe/pe_reader.h"

namespace pack::exe {

struct FoundResource {
    uint32_t type;
    bool named;       // stored under a name rather than an ID
    uint32_t id;      // 0 when named
    ByteView name;    // when named, the name's UTF-16LE units, unchecked (see resource_name_of)
    uint32_t language;
    ByteView data;
};

// Every resource of FILE that has a numeric type, in the tree's order; empty when the image
// has no resource directory. A damaged tree is refused as PackError.
std::vector<FoundResource> read_resources(const PeFile& file);

// The first of RESOURCES of type TYPE that has an ID (lowest id, then lowest language), or
// null: the one Windows takes where it asks for ID 1 and the like (the manifest).
const FoundResource* first_resource(const std::vector<FoundResource>& resources, uint32_t type);

// The first of RESOURCES of type TYPE in the order the tree sorts them, the named ones first:
// the icon group the shell shows for an executable. Null when there is none.
const FoundResource* first_resource_named_first(const std::vector<FoundResource>& resources, uint32_t type);

// RESOURCE's name as UTF-8, or its ID as digits; PackError "WHAT: ..." when the name is not
// valid UTF-16.
std::string resource_name_of(const FoundResource& resource, const std::string& what);

}  // namespace pack::exe

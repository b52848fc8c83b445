// The .rsrc section of a packed executable: resources of numbered types, each under an ID or a
// name, laid out as the standard three-level directory tree (type -> name -> language) that the
// Windows loader, the shell and resource tools walk.
#pragma once

#include <stdint.h>

#include <vector>

#include "pack/exe/exe_properties.h"
#include "pack/exe/icon_file.h"
#include "pack/exe/resource_name.h"

namespace pack::exe {

constexpr uint16_t kRtIcon = 3;
constexpr uint16_t kRtGroupIcon = 14;
constexpr uint16_t kRtManifest = 24;
// English (United States): the language resource compilers give resources by default.
constexpr uint16_t kResourceLanguage = 0x0409;

struct Resource {
    uint16_t type;
    ResourceName name;
    uint16_t language;
    std::vector<uint8_t> data;
};

// The section's bytes when it is loaded at SECTION_RVA (the data entries hold RVAs): the
// directory tables, the data entries, the names' strings, then the data, each resource's data
// 8-byte aligned. In each table the named entries come first, sorted by their UTF-16 units,
// then the IDs in ascending order: the loader searches both parts by bisection. RESOURCES may
// come in any order; a type, name and language given twice is a programming error
// (std::logic_error). Without named resources the strings take no room at all.
std::vector<uint8_t> build_resource_section(std::vector<Resource> resources, uint32_t section_rva);

// The resources of a packed executable: the manifest of PROPERTIES as RT_MANIFEST 1, the
// icon's images as RT_ICON 1..N and their group as RT_GROUP_ICON under PROPERTIES' icon_group
// (1 unless asked otherwise), and the version information, when PROPERTIES has one, as
// RT_VERSION 1.
std::vector<Resource> application_resources(const IconFile& icon, const ExeProperties& properties);

}  // namespace pack::exe

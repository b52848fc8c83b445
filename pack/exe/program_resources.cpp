/*
 * Collects the icon, version and manifest resources of a program's main module for the packed
 * executable to reuse. The file is parsed with PeFile and its resources are listed by
 * read_resources; helpers then pick entries by type and numeric ID. An icon group is rebuilt into
 * an IconFile by looking up each RT_ICON image it names, while the version and manifest data are
 * copied byte for byte. A PackError while reading yields an empty ProgramResources.
 */
#include "pack/exe/program_resources.h"

#include "pack/error.h"
#include "pack/exe/le.h"
#include "pack/exe/pe_reader.h"
#include "pack/exe/resource_reader.h"
#include "pack/exe/resource_section.h"
#include "pack/exe/version_resource.h"

namespace pack::exe {

namespace {

// An icon group directory is a 6-byte header (reserved 0, type 1, image count) followed by 14-byte
// entries. The 16-bit field at offset 12 of each entry is the RT_ICON ID of its image.
constexpr size_t kGroupHeaderSize = 6;
constexpr size_t kGroupEntrySize = 14;

// Named entries are skipped, so only a numeric ID matches. The first match in list order wins, and
// the result is null when there is none.
const FoundResource* resource_with_id(const std::vector<FoundResource>& resources, uint32_t type, uint32_t id) {
    for (const FoundResource& r : resources) {
        if (r.type == type && !r.named && r.id == id) return &r;
    }
    return nullptr;
}

// The group's images with their RT_ICON data; nullopt when the group is no icon group or an
// image it names is missing.
std::optional<IconFile> icon_of_group(const std::vector<FoundResource>& resources, ByteView group) {
    if (group.size < kGroupHeaderSize || get16(group.data) != 0 || get16(group.data + 2) != 1) return std::nullopt;
    size_t count = get16(group.data + 4);
    // A zero count, or entries that run past the data, mean no usable group. With a 16-bit count,
    // count * 14 cannot overflow.
    if (count == 0 || group.size < kGroupHeaderSize + count * kGroupEntrySize) return std::nullopt;
    IconFile icon;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = group.data + kGroupHeaderSize + i * kGroupEntrySize;
        const FoundResource* image = resource_with_id(resources, kRtIcon, get16(e + 12));
        if (image == nullptr || image->data.size == 0) return std::nullopt;
        // The entry's first six bytes are copied as they are, while the image bytes come from the
        // RT_ICON resource, not from the entry's own byte count.
        icon.images.push_back(IconImage{e[0], e[1], e[2], e[3], static_cast<uint16_t>(get16(e + 4)),
                                        static_cast<uint16_t>(get16(e + 6)),
                                        std::vector<uint8_t>(image->data.data, image->data.data + image->data.size)});
    }
    return icon;
}

}  // namespace

ProgramResources program_resources(ByteView bytes, const std::string& what) {
    ProgramResources found;
    std::vector<FoundResource> resources;
    try {
        // Only PackError is caught here, and it returns the still-empty result.
        resources = read_resources(PeFile(bytes, what));
    } catch (const PackError&) {
        return found;
    }
    if (const FoundResource* group = first_resource_named_first(resources, kRtGroupIcon)) {
        found.icon = icon_of_group(resources, group->data);
        if (group->named) {
            // A name the packer could not write again (beyond printable ASCII, say) leaves the
            // group under ID 1, as for a DLL.
            try {
                // Any exception from reading or checking the name leaves the default ResourceName.
                found.icon_group = parse_resource_name("icon group", resource_name_of(*group, what));
            } catch (const std::exception&) {
                found.icon_group = ResourceName{};
            }
        } else {
            // A numeric group keeps its ID, with an empty name.
            found.icon_group = ResourceName{static_cast<uint16_t>(group->id), {}};
        }
    }
    if (const FoundResource* version = first_resource(resources, kRtVersion)) {
        found.version.assign(version->data.data, version->data.data + version->data.size);
    }
    if (const FoundResource* manifest = resource_with_id(resources, kRtManifest, 1)) {
        found.manifest.assign(reinterpret_cast<const char*>(manifest->data.data), manifest->data.size);
    }
    return found;
}

}  // namespace pack::exe

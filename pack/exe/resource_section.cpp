/*
 * Lays out resources as the three-level resource tree in one buffer, and assembles the set a
 * packed executable carries. build_resource_section sorts by type, name key and language, so each
 * type's names and each name's languages sit next to each other. It then counts types and names to
 * size every region before writing. The writing is a single pass in which separate cursors advance
 * through the type tables, name tables, strings, data entries and data.
 */
#include "pack/exe/resource_section.h"

#include <string.h>

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "pack/exe/le.h"
#include "pack/exe/manifest.h"
#include "pack/exe/version_resource.h"

namespace pack::exe {

namespace {

constexpr uint32_t kDirectorySize = 16;
constexpr uint32_t kDirectoryEntrySize = 8;
constexpr uint32_t kDataEntrySize = 16;
constexpr uint32_t kNameFlag = 0x80000000u;
// Both flags are the same high bit: on a name field it marks a string offset, and on a target
// field it marks a subdirectory.
constexpr uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr uint32_t kDataAlignment = 8;

// A directory table with NAMED named entries and IDS id entries; its entries follow via
// put_entry.
void put_directory(std::vector<uint8_t>& out, uint32_t at, uint32_t named, uint32_t ids) {
    // Characteristics, TimeDateStamp, MajorVersion, MinorVersion all 0: no time stamp keeps
    // the output reproducible.
    memset(out.data() + at, 0, kDirectorySize);
    put16(out.data() + at + 12, named);
    put16(out.data() + at + 14, ids);
}

void put_entry(std::vector<uint8_t>& out, uint32_t at, uint32_t id, uint32_t target) {
    put32(out.data() + at, id);
    put32(out.data() + at + 4, target);
}

bool is_named(const Resource& r) { return !r.name.text.empty(); }

// The order of a table's entries: named ones first, by their units (ASCII, so by bytes), then
// the IDs. A named resource's id means nothing.
auto name_key(const Resource& r) { return std::make_tuple(!is_named(r), r.name.text, is_named(r) ? 0 : r.name.id); }

// IMAGE_RESOURCE_DIR_STRING_U: a 16-bit count of UTF-16 units, then the units, no terminator.
uint32_t string_size(const std::string& text) { return 2 + 2 * static_cast<uint32_t>(text.size()); }

}  // namespace

std::vector<uint8_t> build_resource_section(std::vector<Resource> resources, uint32_t section_rva) {
    auto key = [](const Resource& r) { return std::make_tuple(r.type, name_key(r), r.language); };
    // Sorting gives the order the tables need and puts equal keys next to each other, so the loop
    // below finds any duplicate by comparing neighbours.
    std::sort(resources.begin(), resources.end(), [&](const Resource& a, const Resource& b) { return key(a) < key(b); });
    for (size_t i = 1; i < resources.size(); ++i) {
        if (key(resources[i - 1]) == key(resources[i])) throw std::logic_error("resource given twice");
    }
    auto new_type = [&](size_t i) { return i == 0 || resources[i].type != resources[i - 1].type; };
    // A new type always opens a new name group, because the same name under two types belongs to
    // two different tables.
    auto new_name = [&](size_t i) { return new_type(i) || name_key(resources[i]) != name_key(resources[i - 1]); };

    // Sizes of the three levels and of the strings, to place each part before anything is
    // written.
    uint32_t types = 0, names = 0, strings_size = 0;
    for (size_t i = 0; i < resources.size(); ++i) {
        types += new_type(i);
        if (!new_name(i)) continue;
        ++names;
        // For example, the name "APP" takes 2 + 2*3 = 8 bytes.
        if (is_named(resources[i])) strings_size += string_size(resources[i].name.text);
    }
    uint32_t count = static_cast<uint32_t>(resources.size());
    // Worked example: one type with two IDs of one language each gives types=1, names=2 and
    // count=2. root_size is 16+8=24, type_dirs_size is 16+16=32 and name_dirs_size is 32+16=48.
    // Data entries then start at 104, strings at 136, and data at align_up(136, 8)=136.
    uint32_t root_size = kDirectorySize + types * kDirectoryEntrySize;
    uint32_t type_dirs_size = types * kDirectorySize + names * kDirectoryEntrySize;
    uint32_t name_dirs_size = names * kDirectorySize + count * kDirectoryEntrySize;
    uint32_t data_entries_at = root_size + type_dirs_size + name_dirs_size;
    uint32_t strings_at = data_entries_at + count * kDataEntrySize;
    // Strings are made of 2-byte units and can end off the 8-byte boundary, so the data start is
    // rounded up.
    uint32_t data_at = static_cast<uint32_t>(align_up(strings_at + strings_size, kDataAlignment));
    uint64_t total = data_at;
    for (const Resource& r : resources) total = align_up(total + r.data.size(), kDataAlignment);

    // The buffer is zero-filled, so padding, code pages and reserved fields need no writes of
    // their own.
    std::vector<uint8_t> out(static_cast<size_t>(total), 0);
    uint32_t type_dir = root_size;                 // next type-level directory
    uint32_t name_dir = root_size + type_dirs_size;  // next name-level directory
    uint32_t root_entry = kDirectorySize;
    uint32_t type_entry = 0, name_entry = 0;
    uint32_t string = strings_at;
    uint32_t data = data_at;
    // The root holds no named entries because the type is a uint16_t.
    put_directory(out, 0, 0, types);
    for (size_t i = 0; i < resources.size(); ++i) {
        const Resource& r = resources[i];
        if (new_type(i)) {
            uint32_t named = 0, ids = 0;
            for (size_t j = i; j < resources.size() && resources[j].type == r.type; ++j) {
                // Only the first resource of each name group adds an entry to this type's table,
                // counted as named or as an ID.
                if (j == i || new_name(j)) (is_named(resources[j]) ? named : ids) += 1;
            }
            put_entry(out, root_entry, r.type, kSubdirectoryFlag | type_dir);
            root_entry += kDirectoryEntrySize;
            put_directory(out, type_dir, named, ids);
            type_entry = type_dir + kDirectorySize;
            // The next type table starts right after this table's entries.
            type_dir += kDirectorySize + (named + ids) * kDirectoryEntrySize;
        }
        if (new_name(i)) {
            uint32_t languages = 0;
            // The languages are the run of resources up to the next name group.
            for (size_t j = i; j < resources.size() && (j == i || !new_name(j)); ++j) ++languages;
            uint32_t name = r.name.id;
            if (is_named(r)) {
                // The offset of a name's string, like every offset in the tree, counts from the
                // section's start.
                name = kNameFlag | string;
                put16(out.data() + string, static_cast<uint32_t>(r.name.text.size()));
                for (size_t k = 0; k < r.name.text.size(); ++k) {
                    // Each byte becomes one UTF-16 unit; the unsigned char cast keeps it from
                    // sign-extending.
                    put16(out.data() + string + 2 + 2 * k, static_cast<unsigned char>(r.name.text[k]));
                }
                string += string_size(r.name.text);
            }
            put_entry(out, type_entry, name, kSubdirectoryFlag | name_dir);
            type_entry += kDirectoryEntrySize;
            put_directory(out, name_dir, 0, languages);
            name_entry = name_dir + kDirectorySize;
            name_dir += kDirectorySize + languages * kDirectoryEntrySize;
        }
        // Data entries are indexed by the sorted position, so they lie in the same order as the
        // leaves that point to them.
        uint32_t data_entry = data_entries_at + static_cast<uint32_t>(i) * kDataEntrySize;
        // A leaf's target has no flag bit, which marks it as a data entry rather than a
        // subdirectory.
        put_entry(out, name_entry, r.language, data_entry);
        name_entry += kDirectoryEntrySize;
        // IMAGE_RESOURCE_DATA_ENTRY: RVA, size, code page 0, reserved 0.
        put32(out.data() + data_entry, section_rva + data);
        put32(out.data() + data_entry + 4, static_cast<uint32_t>(r.data.size()));
        if (!r.data.empty()) memcpy(out.data() + data, r.data.data(), r.data.size());
        data = static_cast<uint32_t>(align_up(data + r.data.size(), kDataAlignment));
    }
    return out;
}

std::vector<Resource> application_resources(const IconFile& icon, const ExeProperties& properties) {
    std::vector<Resource> resources;
    const std::string& manifest = properties.manifest;
    const ResourceName first{1, {}};
    resources.push_back(
        {kRtManifest, first, kResourceLanguage, std::vector<uint8_t>(manifest.begin(), manifest.end())});
    constexpr uint16_t kFirstIconId = 1;
    resources.push_back(
        {kRtGroupIcon, properties.icon_group, kResourceLanguage, group_icon_resource(icon, kFirstIconId)});
    // Icon IDs count up from the same kFirstIconId that was given to group_icon_resource, so three
    // images become RT_ICON 1, 2 and 3.
    uint16_t id = kFirstIconId;
    for (const IconImage& image : icon.images) {
        resources.push_back({kRtIcon, ResourceName{id++, {}}, kResourceLanguage, image.data});
    }
    // Parsed version information takes precedence over raw version_bytes; with neither, no
    // RT_VERSION resource is added.
    if (properties.version) {
        resources.push_back({kRtVersion, first, kResourceLanguage, version_resource(*properties.version)});
    } else if (!properties.version_bytes.empty()) {
        resources.push_back({kRtVersion, first, kResourceLanguage, properties.version_bytes});
    }
    return resources;
}

}  // namespace pack::exe

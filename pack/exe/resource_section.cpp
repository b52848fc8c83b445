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
constexpr uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr uint32_t kDataAlignment = 8;

// A directory table with COUNT id entries (no named ones); its entries follow via add_entry.
void put_directory(std::vector<uint8_t>& out, uint32_t at, uint32_t count) {
    // Characteristics, TimeDateStamp, MajorVersion, MinorVersion all 0: no time stamp keeps
    // the output reproducible.
    memset(out.data() + at, 0, kDirectorySize);
    put16(out.data() + at + 14, count);
}

void put_entry(std::vector<uint8_t>& out, uint32_t at, uint32_t id, uint32_t target) {
    put32(out.data() + at, id);
    put32(out.data() + at + 4, target);
}

}  // namespace

std::vector<uint8_t> build_resource_section(std::vector<Resource> resources, uint32_t section_rva) {
    auto key = [](const Resource& r) { return std::make_tuple(r.type, r.id, r.language); };
    std::sort(resources.begin(), resources.end(), [&](const Resource& a, const Resource& b) { return key(a) < key(b); });
    for (size_t i = 1; i < resources.size(); ++i) {
        if (key(resources[i - 1]) == key(resources[i])) throw std::logic_error("resource given twice");
    }

    // Sizes of the three levels, to place each part before anything is written.
    uint32_t types = 0, names = 0;
    for (size_t i = 0; i < resources.size(); ++i) {
        bool new_type = i == 0 || resources[i].type != resources[i - 1].type;
        bool new_name = new_type || resources[i].id != resources[i - 1].id;
        types += new_type;
        names += new_name;
    }
    uint32_t count = static_cast<uint32_t>(resources.size());
    uint32_t root_size = kDirectorySize + types * kDirectoryEntrySize;
    uint32_t type_dirs_size = types * kDirectorySize + names * kDirectoryEntrySize;
    uint32_t name_dirs_size = names * kDirectorySize + count * kDirectoryEntrySize;
    uint32_t data_entries_at = root_size + type_dirs_size + name_dirs_size;
    uint32_t data_at = static_cast<uint32_t>(align_up(data_entries_at + count * kDataEntrySize, kDataAlignment));
    uint64_t total = data_at;
    for (const Resource& r : resources) total = align_up(total + r.data.size(), kDataAlignment);

    std::vector<uint8_t> out(static_cast<size_t>(total), 0);
    uint32_t type_dir = root_size;                 // next type-level directory
    uint32_t name_dir = root_size + type_dirs_size;  // next name-level directory
    uint32_t root_entry = kDirectorySize;
    uint32_t type_entry = 0, name_entry = 0;
    uint32_t data = data_at;
    put_directory(out, 0, types);
    for (size_t i = 0; i < resources.size(); ++i) {
        const Resource& r = resources[i];
        if (i == 0 || r.type != resources[i - 1].type) {
            uint32_t ids = 0;
            for (size_t j = i; j < resources.size() && resources[j].type == r.type; ++j) {
                ids += j == i || resources[j].id != resources[j - 1].id;
            }
            put_entry(out, root_entry, r.type, kSubdirectoryFlag | type_dir);
            root_entry += kDirectoryEntrySize;
            put_directory(out, type_dir, ids);
            type_entry = type_dir + kDirectorySize;
            type_dir += kDirectorySize + ids * kDirectoryEntrySize;
        }
        if (i == 0 || r.type != resources[i - 1].type || r.id != resources[i - 1].id) {
            uint32_t languages = 0;
            for (size_t j = i; j < resources.size() && resources[j].type == r.type && resources[j].id == r.id; ++j) {
                ++languages;
            }
            put_entry(out, type_entry, r.id, kSubdirectoryFlag | name_dir);
            type_entry += kDirectoryEntrySize;
            put_directory(out, name_dir, languages);
            name_entry = name_dir + kDirectorySize;
            name_dir += kDirectorySize + languages * kDirectoryEntrySize;
        }
        uint32_t data_entry = data_entries_at + static_cast<uint32_t>(i) * kDataEntrySize;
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
    resources.push_back({kRtManifest, 1, kResourceLanguage, std::vector<uint8_t>(manifest.begin(), manifest.end())});
    constexpr uint16_t kFirstIconId = 1;
    resources.push_back({kRtGroupIcon, 1, kResourceLanguage, group_icon_resource(icon, kFirstIconId)});
    uint16_t id = kFirstIconId;
    for (const IconImage& image : icon.images) resources.push_back({kRtIcon, id++, kResourceLanguage, image.data});
    if (properties.version) {
        resources.push_back({kRtVersion, 1, kResourceLanguage, version_resource(*properties.version)});
    } else if (!properties.version_bytes.empty()) {
        resources.push_back({kRtVersion, 1, kResourceLanguage, properties.version_bytes});
    }
    return resources;
}

}  // namespace pack::exe

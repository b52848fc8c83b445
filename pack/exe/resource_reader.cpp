#include "pack/exe/resource_reader.h"

#include <set>

#include "pack/error.h"
#include "pack/exe/le.h"
#include "pack/text.h"

namespace pack::exe {

namespace {

constexpr uint32_t kDirectorySize = 16;
constexpr uint32_t kEntrySize = 8;
constexpr uint32_t kDataEntrySize = 16;
constexpr uint32_t kHighBit = 0x80000000u;

struct Entry {
    uint32_t name;    // id, or offset of a name when named
    uint32_t target;  // offset of a subdirectory (high bit set) or of a data entry
    bool named;
};

class TreeReader {
public:
    TreeReader(const PeFile& file, ByteView tree) : file_(file), tree_(tree) {}

    // The entries of the directory table at OFFSET (relative to the tree's start).
    std::vector<Entry> directory(uint64_t offset) {
        // A table reached twice would let a small file multiply the walk (a table of 65535
        // entries that all lead to the same table, three times over); a packed tree never
        // shares tables.
        if (!seen_.insert(offset).second) fail(file_.what(), "resource tree reaches a directory table twice");
        need(offset, kDirectorySize, "resource directory");
        const uint8_t* p = tree_.data + offset;
        uint64_t named = get16(p + 12), ids = get16(p + 14);
        need(offset + kDirectorySize, (named + ids) * kEntrySize, "resource directory entries");
        std::vector<Entry> entries;
        for (uint64_t i = 0; i < named + ids; ++i) {
            const uint8_t* e = p + kDirectorySize + i * kEntrySize;
            entries.push_back({get32(e), get32(e + 4), i < named || (get32(e) & kHighBit) != 0});
        }
        return entries;
    }

    // The data an entry at the last level points to.
    ByteView data(uint32_t target) const {
        if (target & kHighBit) fail(file_.what(), "resource tree is deeper than three levels");
        need(target, kDataEntrySize, "resource data entry");
        const uint8_t* d = tree_.data + target;
        return file_.at_rva(get32(d), get32(d + 4), "resource data");
    }

    // The units of the name an entry's NAME field points to (a 16-bit count, then the units),
    // checked to lie in the tree and read only when asked for: a table of 65535 entries naming
    // the same long string must not cost more than the table itself.
    ByteView name(uint32_t field) const {
        uint64_t offset = field & ~kHighBit;
        need(offset, 2, "resource name");
        uint64_t size = 2 * uint64_t{get16(tree_.data + offset)};
        need(offset + 2, size, "resource name");
        return {tree_.data + offset + 2, static_cast<size_t>(size)};
    }

    uint64_t subdirectory(uint32_t target) const {
        if (!(target & kHighBit)) fail(file_.what(), "resource tree is shallower than three levels");
        return target & ~kHighBit;
    }

private:
    void need(uint64_t offset, uint64_t size, const std::string& part) const {
        if (offset > tree_.size || size > tree_.size - offset) fail(file_.what(), part + " runs outside the resources");
    }

    const PeFile& file_;
    ByteView tree_;
    std::set<uint64_t> seen_;
};

}  // namespace

std::vector<FoundResource> read_resources(const PeFile& file) {
    std::vector<FoundResource> found;
    PeFile::Directory where = file.directory(2);
    if (where.address == 0 && where.size == 0) return found;
    // The tree's offsets are relative to its start and may reach anywhere in its section.
    TreeReader tree(file, file.from_rva(where.address, "resource directory"));
    // Three fixed levels, each table read once: the walk is as long as the tables are.
    for (const Entry& type : tree.directory(0)) {
        uint64_t names = tree.subdirectory(type.target);
        if (type.named) continue;
        for (const Entry& id : tree.directory(names)) {
            uint64_t languages = tree.subdirectory(id.target);
            ByteView name = id.named ? tree.name(id.name) : ByteView{};
            for (const Entry& language : tree.directory(languages)) {
                found.push_back({type.name, id.named, id.named ? 0 : id.name, name, language.name,
                                 tree.data(language.target)});
            }
        }
    }
    return found;
}

const FoundResource* first_resource(const std::vector<FoundResource>& resources, uint32_t type) {
    const FoundResource* best = nullptr;
    for (const FoundResource& r : resources) {
        if (r.type != type || r.named) continue;
        if (!best || r.id < best->id || (r.id == best->id && r.language < best->language)) best = &r;
    }
    return best;
}

const FoundResource* first_resource_named_first(const std::vector<FoundResource>& resources, uint32_t type) {
    for (const FoundResource& r : resources) {
        if (r.type == type && r.named) return &r;
    }
    return first_resource(resources, type);
}

std::string resource_name_of(const FoundResource& resource, const std::string& what) {
    if (!resource.named) return std::to_string(resource.id);
    std::u16string units;
    for (size_t i = 0; i + 1 < resource.name.size; i += 2) {
        units.push_back(static_cast<char16_t>(get16(resource.name.data + i)));
    }
    auto decoded = decode_utf16(units);
    if (!decoded) fail(what, "a resource name is not valid UTF-16");
    return encode_utf8(*decoded);
}

}  // namespace pack::exe

// The resource tree as the loader searches it: in every table the named entries first, sorted
// by their UTF-16 units (a shorter name before the longer ones it begins), then the IDs in
// ascending order, each named entry pointing at its length-prefixed string. Read back here by
// a walk of the bytes of its own, not by the packer's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "pack/exe/le.h"
#include "pack/exe/resource_section.h"

namespace pack::exe {
namespace {

constexpr uint32_t kRva = 0x5000;

// One leaf of the tree: the type, the name ("#N" for an ID) and the data it leads to.
struct Leaf {
    uint32_t type;
    std::string name;
    std::string data;
    bool operator==(const Leaf& other) const {
        return type == other.type && name == other.name && data == other.data;
    }
};

// The entries of the table at AT, in order, checking the table's counts against the flags of
// the entries: every named one before every ID.
std::vector<std::pair<uint32_t, uint32_t>> table(const std::vector<uint8_t>& s, uint32_t at) {
    uint32_t named = get16(s.data() + at + 12), ids = get16(s.data() + at + 14);
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (uint32_t i = 0; i < named + ids; ++i) {
        uint32_t name = get32(s.data() + at + 16 + 8 * i), target = get32(s.data() + at + 20 + 8 * i);
        EXPECT_EQ((name & 0x80000000u) != 0, i < named) << "entry " << i << " of the table at " << at;
        entries.emplace_back(name, target);
    }
    return entries;
}

std::string name_of(const std::vector<uint8_t>& s, uint32_t field) {
    if (!(field & 0x80000000u)) return "#" + std::to_string(field);
    uint32_t at = field & ~0x80000000u;
    EXPECT_EQ(at % 2, 0u) << "a name's string must be 2-byte aligned";
    std::string text;
    for (uint32_t i = 0; i < get16(s.data() + at); ++i) {
        uint32_t unit = get16(s.data() + at + 2 + 2 * i);
        EXPECT_LT(unit, 0x80u);
        text += static_cast<char>(unit);
    }
    return text;
}

std::vector<Leaf> walk(const std::vector<uint8_t>& s) {
    std::vector<Leaf> leaves;
    for (auto [type, types_at] : table(s, 0)) {
        for (auto [name, languages_at] : table(s, types_at & ~0x80000000u)) {
            for (auto [language, data_entry] : table(s, languages_at & ~0x80000000u)) {
                EXPECT_EQ(language, kResourceLanguage);
                uint32_t rva = get32(s.data() + data_entry), size = get32(s.data() + data_entry + 4);
                EXPECT_EQ((rva - kRva) % 8, 0u);
                leaves.push_back({type, name_of(s, name), std::string(s.begin() + (rva - kRva),
                                                                        s.begin() + (rva - kRva + size))});
            }
        }
    }
    return leaves;
}

Resource resource(uint16_t type, uint16_t id, const std::string& text, const std::string& data) {
    return {type, ResourceName{id, text}, kResourceLanguage, std::vector<uint8_t>(data.begin(), data.end())};
}

TEST(ResourceSection, NamedEntriesFirstInTheLoadersOrderThenIds) {
    std::vector<Resource> resources = {
        resource(kRtGroupIcon, 5, "", "id five"),   resource(kRtGroupIcon, 0, "B", "b"),
        resource(kRtGroupIcon, 0, "A_", "a_"),      resource(kRtIcon, 2, "", "icon 2"),
        resource(kRtGroupIcon, 1, "", "id one"),    resource(kRtGroupIcon, 0, "AB", "ab"),
        resource(kRtIcon, 1, "", "icon 1"),         resource(kRtGroupIcon, 0, "A", "a"),
        resource(kRtManifest, 0, "GLFW_ICON", "a named manifest, odd but possible"),
    };
    std::vector<Leaf> want = {
        {kRtIcon, "#1", "icon 1"}, {kRtIcon, "#2", "icon 2"},
        // 'B' (0x42) sorts before '_' (0x5f); "A" before "AB", which it begins.
        {kRtGroupIcon, "A", "a"},  {kRtGroupIcon, "AB", "ab"},   {kRtGroupIcon, "A_", "a_"},
        {kRtGroupIcon, "B", "b"},  {kRtGroupIcon, "#1", "id one"}, {kRtGroupIcon, "#5", "id five"},
        {kRtManifest, "GLFW_ICON", "a named manifest, odd but possible"},
    };
    std::vector<uint8_t> section = build_resource_section(resources, kRva);
    EXPECT_EQ(walk(section), want);
    // The same bytes whatever order the resources come in.
    std::mt19937 random(21);
    for (int round = 0; round < 8; ++round) {
        std::shuffle(resources.begin(), resources.end(), random);
        EXPECT_EQ(build_resource_section(resources, kRva), section);
    }
}

TEST(ResourceSection, IconGroupUnderTheNameOrIdAsked) {
    struct Case {
        ResourceName name;
        std::string want;
    } cases[] = {{{1, ""}, "#1"}, {{7, ""}, "#7"}, {{65535, ""}, "#65535"}, {{0, "GLFW_ICON"}, "GLFW_ICON"}};
    IconFile icon;
    icon.images.push_back({16, 16, 0, 0, 1, 32, std::vector<uint8_t>(40, 1)});
    icon.images.push_back({32, 32, 0, 0, 1, 32, std::vector<uint8_t>(40, 2)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        ExeProperties properties;
        properties.icon_group = c.name;
        std::vector<Leaf> leaves = walk(build_resource_section(application_resources(icon, properties), kRva));
        std::vector<std::string> names;
        for (const Leaf& leaf : leaves) names.push_back(std::to_string(leaf.type) + " " + leaf.name);
        // The images keep their IDs, which the group's entries refer to; the manifest keeps 1.
        EXPECT_EQ(names, (std::vector<std::string>{"3 #1", "3 #2", "14 " + c.want, "24 #1"}));
    }
}

TEST(ResourceSection, ANameGivenTwiceIsAProgrammingError) {
    EXPECT_THROW(build_resource_section({resource(kRtGroupIcon, 0, "X", "1"), resource(kRtGroupIcon, 3, "X", "2")},
                                        kRva),
                 std::logic_error);
    // A name and the ID of the same digits are two resources.
    EXPECT_EQ(walk(build_resource_section({resource(kRtGroupIcon, 0, "1", "n"), resource(kRtGroupIcon, 1, "", "i")},
                                          kRva))
                  .size(),
              2u);
}

}  // namespace
}  // namespace pack::exe

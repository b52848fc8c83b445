/*
 * Parses a VS_VERSIONINFO tree back. VersionParser reads one node at a time from a byte view,
 * checking its length against the bytes it sits in, and yields the node's key, value and child
 * views. read_version_resource takes the two version numbers from the root's fixed file
 * information, then the key and value pairs of the first string table under StringFileInfo. Every
 * read stays inside views whose sizes were checked, so a bad length throws rather than reading
 * past the data.
 */
#include "pack/exe/version_reader.h"

#include <algorithm>

#include "pack/error.h"
#include "pack/exe/le.h"
#include "pack/text.h"

namespace pack::exe {

namespace {

constexpr uint32_t kFixedFileInfoSignature = 0xfeef04bdu;
constexpr uint64_t kFixedFileInfoSize = 52;
constexpr uint64_t kNodeHeaderSize = 6;

struct Node {
    std::u16string key;
    uint32_t type;
    uint32_t value_length;  // as the node says: bytes for binary values, UTF-16 units for text
    ByteView value;         // from the value's start to the first child (or the node's end)
    std::vector<ByteView> children;
};

uint64_t align4(uint64_t v) { return (v + 3) & ~uint64_t{3}; }

class VersionParser {
public:
    VersionParser(std::string what) : what_(std::move(what)) {}

    [[noreturn]] void damaged(const std::string& problem) const { fail(what_, "version resource " + problem); }

    // The node at the start of AREA (which may hold padding or siblings after it).
    Node node(ByteView area) const {
        // Because length is at most area.size, all later reads stay within the node.
        uint64_t length = node_length(area);
        Node n;
        n.value_length = get16(area.data + 2);
        n.type = get16(area.data + 4);
        uint64_t at = kNodeHeaderSize;
        for (;;) {
            // The key must end in a NUL unit inside the node.
            if (at + 2 > length) damaged("has a key without its end");
            uint32_t unit = get16(area.data + at);
            at += 2;
            if (unit == 0) break;
            n.key += static_cast<char16_t>(unit);
        }
        at = align4(at);
        // Text values count UTF-16 units, so "1.0" with its NUL has 4 units and spans 8 bytes.
        uint64_t value_bytes = n.type == 1 ? uint64_t{n.value_length} * 2 : n.value_length;
        // Clamping keeps an oversized value_length from reaching past the node.
        uint64_t value_end = std::min<uint64_t>(at + value_bytes, length);
        // When the key fills the node, the value is left unset.
        if (at < length) n.value = ByteView{area.data + at, static_cast<size_t>(value_end - at)};
        // Children follow the value, each on a 32-bit boundary.
        for (at = align4(value_end); at < length;) {
            ByteView rest{area.data + at, static_cast<size_t>(length - at)};
            // node_length requires at least 6 bytes per child, so at always grows and the loop
            // ends.
            uint64_t child_length = node_length(rest);
            n.children.push_back(ByteView{rest.data, static_cast<size_t>(child_length)});
            // For example, a child of length 22 at offset 40 ends at 62, and the next child starts
            // at 64.
            at = align4(at + child_length);
        }
        return n;
    }

    std::string text_of(const Node& n) const {
        std::u16string units;
        for (uint64_t at = 0; at + 2 <= n.value.size; at += 2) {
            uint32_t unit = get16(n.value.data + at);
            // Reading stops at the first NUL, without relying on value_length.
            if (unit == 0) break;
            units += static_cast<char16_t>(unit);
        }
        return utf8_of(units);
    }

    std::string utf8_of(const std::u16string& units) const {
        auto decoded = decode_utf16(units);
        if (!decoded) damaged("holds text that is not valid UTF-16");
        return encode_utf8(*decoded);
    }

private:
    uint64_t node_length(ByteView area) const {
        if (area.size < kNodeHeaderSize) damaged("is cut short");
        uint64_t length = get16(area.data);
        if (length < kNodeHeaderSize || length > area.size) damaged("has a block whose length runs outside it");
        return length;
    }

    std::string what_;
};

}  // namespace

ReadVersion read_version_resource(ByteView data, const std::string& what) {
    VersionParser parser(what);
    Node root = parser.node(data);
    if (root.key != u"VS_VERSION_INFO") parser.damaged("does not start with VS_VERSION_INFO");
    // The fixed file information is 52 bytes and starts with its signature.
    if (root.value.size < kFixedFileInfoSize || get32(root.value.data) != kFixedFileInfoSignature) {
        parser.damaged("has no fixed file information");
    }
    ReadVersion version;
    auto split = [](uint32_t high, uint32_t low) {
        // Each 32-bit word holds two parts, high half first: 0x00010002 and 0x00030004 give
        // 1.2.3.4.
        return VersionNumber{static_cast<uint16_t>(high >> 16), static_cast<uint16_t>(high),
                             static_cast<uint16_t>(low >> 16), static_cast<uint16_t>(low)};
    };
    const uint8_t* fixed = root.value.data;
    // The two version words follow the signature and the structure version at offsets 0 and 4.
    version.file_version = split(get32(fixed + 8), get32(fixed + 12));
    version.product_version = split(get32(fixed + 16), get32(fixed + 20));
    for (ByteView child : root.children) {
        Node info = parser.node(child);
        if (info.key != u"StringFileInfo" || info.children.empty()) continue;
        // Only the first string table is read, and the break below ignores any later
        // StringFileInfo.
        Node table = parser.node(info.children[0]);
        for (ByteView entry : table.children) {
            Node string = parser.node(entry);
            version.strings.emplace_back(parser.utf8_of(string.key), parser.text_of(string));
        }
        break;
    }
    return version;
}

}  // namespace pack::exe

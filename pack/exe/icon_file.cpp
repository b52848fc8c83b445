/*
 * Turns the bytes of an .ico file into an IconFile, and an IconFile into the RT_GROUP_ICON
 * directory that lists its RT_ICON resources. read_icon_file reads at most kMaxIconFileSize bytes
 * and hands them to parse_icon, which checks the header, then each directory entry in order,
 * copying every image's data so the result no longer refers to the input bytes.
 * group_icon_resource writes the same entry fields with a resource id in place of the file offset,
 * and group_icon_sizes reads such a directory back for its image sizes.
 */
#include "pack/exe/icon_file.h"

#include <string.h>

#include "pack/error.h"
#include "pack/exe/file_io.h"
#include "pack/exe/le.h"

namespace pack::exe {

namespace {

constexpr size_t kIconDirSize = 6;
// An ICONDIRENTRY holds width, height, colour count, reserved byte, planes, bit count, a 32-bit
// size and a 32-bit offset; a group entry drops the offset for a 16-bit id, hence 14.
constexpr size_t kIconDirEntrySize = 16;
constexpr size_t kGroupEntrySize = 14;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// BITMAPINFOHEADER; its V4 and V5 extensions start the same way and are larger.
constexpr uint32_t kBitmapInfoHeaderSize = 40;

[[noreturn]] void refuse(const std::string& what, const std::string& problem) {
    fail(what, "not a valid .ico file: " + problem);
}

bool is_png(const uint8_t* data, size_t size) {
    return size >= sizeof kPngSignature && memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
}

bool is_dib(const uint8_t* data, size_t size) {
    if (size < kBitmapInfoHeaderSize) return false;
    // A DIB starts with its header's own size, which must be at least a BITMAPINFOHEADER and fit
    // in the image: a 40-byte image whose first field says 124 is refused.
    uint32_t header_size = get32(data);
    return header_size >= kBitmapInfoHeaderSize && header_size <= size;
}

}  // namespace

IconFile parse_icon(const std::vector<uint8_t>& bytes, const std::string& what) {
    // A PNG is what an image editor saves by default, and a name ending in .ico does not make
    // it an icon; its signature says what it is better than the icon header's first field.
    if (is_png(bytes.data(), bytes.size())) fail(what, "icon is a PNG image, not an .ico file");
    if (bytes.size() < kIconDirSize) refuse(what, "shorter than an icon header");
    const uint8_t* p = bytes.data();
    if (get16(p) != 0) refuse(what, "reserved header field is not 0");
    uint32_t type = get16(p + 2);
    if (type == 2) refuse(what, "it is a cursor, not an icon");
    if (type != 1) refuse(what, "type is " + std::to_string(type) + ", not 1 (icon)");
    uint32_t count = get16(p + 4);
    if (count == 0) refuse(what, "it holds no images");
    // Computed in 64 bits from the 16-bit count: with 2 images the directory ends at 6 + 2 * 16 =
    // 38, and no image may start before that.
    uint64_t directory_end = kIconDirSize + uint64_t{count} * kIconDirEntrySize;
    if (directory_end > bytes.size()) {
        refuse(what, "directory of " + std::to_string(count) + " images runs past the end of the file");
    }
    IconFile icon;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = p + kIconDirSize + i * kIconDirEntrySize;
        std::string image = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
        uint64_t size = get32(entry + 8);
        uint64_t offset = get32(entry + 12);
        if (size == 0) refuse(what, image + " is empty");
        if (offset < directory_end) refuse(what, image + " overlaps the icon directory");
        // Both fields are 32-bit values widened to 64 bits, so their sum cannot wrap around and
        // slip past this check.
        if (offset + size > bytes.size()) refuse(what, image + " runs past the end of the file");
        const uint8_t* data = p + offset;
        // Each image is judged on its own SIZE bytes only, not on what follows it in the file.
        if (!is_png(data, size) && !is_dib(data, size)) refuse(what, image + " is neither PNG nor a bitmap (DIB)");
        IconImage out;
        out.width = entry[0];
        out.height = entry[1];
        out.color_count = entry[2];
        out.reserved = entry[3];
        out.planes = static_cast<uint16_t>(get16(entry + 4));
        out.bit_count = static_cast<uint16_t>(get16(entry + 6));
        out.data.assign(data, data + size);
        icon.images.push_back(std::move(out));
    }
    return icon;
}

IconFile read_icon_file(const std::string& path) {
    return parse_icon(read_small_file(path, kMaxIconFileSize, "icon"), path);
}

std::vector<uint8_t> group_icon_resource(const IconFile& icon, uint16_t first_id) {
    std::vector<uint8_t> out;
    out.reserve(kIconDirSize + icon.images.size() * kGroupEntrySize);
    // GRPICONDIR: reserved 0, type 1, image count; with three images and FIRST_ID 5 the entries
    // carry ids 5, 6 and 7.
    append16(out, 0);
    append16(out, 1);
    append16(out, static_cast<uint32_t>(icon.images.size()));
    uint32_t id = first_id;
    for (const IconImage& image : icon.images) {
        out.push_back(image.width);
        out.push_back(image.height);
        out.push_back(image.color_count);
        out.push_back(image.reserved);
        append16(out, image.planes);
        append16(out, image.bit_count);
        append32(out, static_cast<uint32_t>(image.data.size()));
        append16(out, id++);
    }
    return out;
}

std::optional<std::vector<std::pair<unsigned, unsigned>>> group_icon_sizes(const uint8_t* data, size_t size) {
    // Unlike parse_icon this never throws: anything that is not a directory with reserved 0 and
    // type 1, or whose 14-byte entries do not fit in SIZE, gives nullopt.
    if (size < kIconDirSize || get16(data) != 0 || get16(data + 2) != 1) return std::nullopt;
    uint64_t count = get16(data + 4);
    if (kIconDirSize + count * kGroupEntrySize > size) return std::nullopt;
    std::vector<std::pair<unsigned, unsigned>> sizes;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* entry = data + kIconDirSize + i * kGroupEntrySize;
        sizes.emplace_back(entry[0] ? entry[0] : 256u, entry[1] ? entry[1] : 256u);
    }
    return sizes;
}

}  // namespace pack::exe

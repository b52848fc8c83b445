// .ico parsing: the shipped default icon has what an application icon needs, and malformed
// files are refused with one line naming the file and the problem.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pack/error.h"
#include "pack/exe/icon_file.h"
#include "pack/exe/le.h"

namespace pack::exe {
namespace {

// Sixteen bytes: the eight-byte PNG signature, then the length (13, big-endian) and type of an
// IHDR chunk. Tests cut it at 7 or 8 bytes to tell a PNG file apart from a short, unknown one.
const std::vector<uint8_t> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

// A zeroed bitmap whose first 32-bit field, the header size, is HEADER_SIZE. The default total is
// 40 + 1024 + 64 = 1128 bytes: a 40-byte header, 16x16 pixels of 4 bytes, and 64 more. dib(4000,
// 64) and dib(40, 39) give bitmaps whose header does not fit the image.
std::vector<uint8_t> dib(uint32_t header_size = 40, size_t total = 40 + 16 * 16 * 4 + 64) {
    std::vector<uint8_t> d(total, 0);
    put32(d.data(), header_size);
    return d;
}

// An .ico with the given images, each directory entry pointing at its data.
std::vector<uint8_t> ico(const std::vector<std::vector<uint8_t>>& images, uint16_t type = 1) {
    // Header: reserved 0, TYPE, then the image count, each as 16 bits. Each 16-byte entry reads
    // 16x16, 0 colours, reserved 0, 1 plane, 32 bits, then the size and offset. The images follow
    // in the same order.
    std::vector<uint8_t> out;
    append16(out, 0);
    append16(out, type);
    append16(out, static_cast<uint32_t>(images.size()));
    // Data starts after the 6-byte header and the directory. With one image the data is at 22;
    // with three it is at 54, and each later image starts where the one before it ends.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (const auto& image : images) {
        out.insert(out.end(), {16, 16, 0, 0});
        append16(out, 1);
        append16(out, 32);
        append32(out, static_cast<uint32_t>(image.size()));
        append32(out, offset);
        offset += static_cast<uint32_t>(image.size());
    }
    for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
    return out;
}

// Only a PackError is turned into its message; any other exception leaves the test and fails it.
std::string refusal(const std::vector<uint8_t>& bytes) {
    try {
        parse_icon(bytes, "app.ico");
    } catch (const PackError& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(IconFile, TheDefaultIconHasThreeBitmapsAndA256PixelPng) {
    std::ifstream in(PACK_EXE_DEFAULT_ICON, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    IconFile icon = parse_icon(bytes, PACK_EXE_DEFAULT_ICON);
    ASSERT_EQ(icon.images.size(), 4u);
    const int sizes[] = {16, 32, 48};
    for (int i = 0; i < 3; ++i) {
        const IconImage& image = icon.images[static_cast<size_t>(i)];
        EXPECT_EQ(image.width, sizes[i]);
        EXPECT_EQ(image.height, sizes[i]);
        EXPECT_EQ(image.bit_count, 32);
        ASSERT_GE(image.data.size(), 40u);
        EXPECT_EQ(get32(image.data.data()), 40u);  // BITMAPINFOHEADER
        EXPECT_EQ(static_cast<int>(get32(image.data.data() + 4)), sizes[i]);
        EXPECT_EQ(static_cast<int>(get32(image.data.data() + 8)), 2 * sizes[i]);  // colour + mask
        EXPECT_EQ(get16(image.data.data() + 14), 32u);
    }
    const IconImage& large = icon.images[3];
    EXPECT_EQ(large.width, 0);  // 256
    EXPECT_EQ(large.height, 0);
    ASSERT_GE(large.data.size(), 24u);
    EXPECT_EQ(std::vector<uint8_t>(large.data.begin(), large.data.begin() + 8), std::vector<uint8_t>(kPng.begin(), kPng.begin() + 8));
    // get32 reads little-endian, so 256 stored big-endian as 00 00 01 00 comes back as 0x00010000.
    // The height follows at offset 20.
    EXPECT_EQ(get32(large.data.data() + 16), 0x00010000u);  // IHDR width 256, big-endian
    EXPECT_EQ(get32(large.data.data() + 20), 0x00010000u);
}

TEST(IconFile, KeepsEveryImageAndItsDirectoryFields) {
    std::vector<uint8_t> bytes = ico({dib(), kPng, dib(108)});
    // The second entry starts at 6 + 16. Its byte 0 is the width and byte 2 the colour count.
    bytes[6 + 16] = 0;  // second image: 256 wide
    bytes[6 + 16 + 2] = 7;
    IconFile icon = parse_icon(bytes, "app.ico");
    ASSERT_EQ(icon.images.size(), 3u);
    EXPECT_EQ(icon.images[0].data, dib());
    EXPECT_EQ(icon.images[1].data, kPng);
    EXPECT_EQ(icon.images[1].width, 0);
    EXPECT_EQ(icon.images[1].color_count, 7);
    EXPECT_EQ(icon.images[2].data, dib(108));

    std::vector<uint8_t> group = group_icon_resource(icon, 1);
    // Each group entry is 14 bytes against the .ico's 16. Three entries give 6 + 42 = 48 bytes.
    ASSERT_EQ(group.size(), 6u + 3 * 14);
    EXPECT_EQ(std::vector<uint8_t>(group.begin(), group.begin() + 6), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6));
    for (size_t i = 0; i < 3; ++i) {
        const uint8_t* entry = group.data() + 6 + i * 14;
        const uint8_t* source = bytes.data() + 6 + i * 16;
        // The .ico entry's first 12 bytes as they are, then the resource id for the offset.
        EXPECT_EQ(std::vector<uint8_t>(entry, entry + 12), std::vector<uint8_t>(source, source + 12)) << i;
        EXPECT_EQ(get16(entry + 12), i + 1) << i;
    }

    // Read back as info shows it: 0 is 256; a group cut inside its entries is no group.
    auto sizes = group_icon_sizes(group.data(), group.size());
    ASSERT_TRUE(sizes.has_value());
    ASSERT_EQ(sizes->size(), 3u);
    // The ico writer gave every entry a height of 16. A 0 in either field reads back as 256.
    EXPECT_EQ((*sizes)[1], (std::pair<unsigned, unsigned>{256u, icon.images[1].height ? icon.images[1].height : 256u}));
    EXPECT_EQ((*sizes)[0], (std::pair<unsigned, unsigned>{icon.images[0].width, icon.images[0].height}));
    // One byte short of the last entry gives no sizes at all, not the first two.
    EXPECT_FALSE(group_icon_sizes(group.data(), group.size() - 1).has_value());
    EXPECT_FALSE(group_icon_sizes(bytes.data() + 2, 6).has_value());
}

TEST(IconFile, RefusesMalformedFiles) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* problem;
    };
    auto patched = [](std::vector<uint8_t> b, size_t at, uint32_t value) {
        put32(&b[at], value);
        return b;
    };
    // A single image of 1128 bytes makes a 1150-byte file. Its entry is at 6, with the size field
    // at 6 + 8 and the offset at 6 + 12.
    std::vector<uint8_t> one = ico({dib()});
    std::vector<uint8_t> truncated = one;
    truncated.resize(one.size() - 1);
    std::vector<uint8_t> zero_count = one;
    put16(&zero_count[4], 0);
    std::vector<uint8_t> many = one;
    // With 1000 entries the directory alone needs 6 + 16000 bytes.
    put16(&many[4], 1000);
    // The first two bytes, 'h' and 'e', are read as the reserved field, which is why this text
    // fails there.
    std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'};
    // Offset 2 lands inside the 22 bytes of header and directory. 0xfffffff0 lies far past the
    // 1150-byte file.
    const std::vector<Case> cases = {
        {"empty file", {}, "shorter than an icon header"},
        {"text", text, "reserved header field is not 0"},
        {"png signature cut short", std::vector<uint8_t>(kPng.begin(), kPng.begin() + 7),
         "reserved header field is not 0"},
        {"cursor", ico({dib()}, 2), "it is a cursor, not an icon"},
        {"unknown type", ico({dib()}, 5), "type is 5, not 1 (icon)"},
        {"zero images", zero_count, "it holds no images"},
        {"directory past the end", many, "directory of 1000 images runs past the end of the file"},
        {"truncated image", truncated, "image 1 of 1 runs past the end of the file"},
        {"empty image", patched(one, 6 + 8, 0), "image 1 of 1 is empty"},
        {"offset past the end", patched(one, 6 + 12, 0xfffffff0u), "image 1 of 1 runs past the end of the file"},
        {"offset into the directory", patched(one, 6 + 12, 2), "image 1 of 1 overlaps the icon directory"},
        {"neither png nor dib", ico({dib(), std::vector<uint8_t>(64, 'x')}), "image 2 of 2 is neither PNG nor a bitmap"},
        {"dib header larger than the image", ico({dib(4000, 64)}), "image 1 of 1 is neither PNG nor a bitmap"},
        {"dib cut short", ico({dib(40, 39)}), "image 1 of 1 is neither PNG nor a bitmap"},
    };
    // Every refusal starts with the file name given to parse_icon and the common prefix, then
    // holds the case's own problem.
    for (const Case& c : cases) {
        std::string message = refusal(c.bytes);
        EXPECT_EQ(message.rfind("app.ico: not a valid .ico file: ", 0), 0u) << c.name << ": " << message;
        EXPECT_NE(message.find(c.problem), std::string::npos) << c.name << ": " << message;
    }
}

// A PNG passed as the icon is named as what it is, whatever it is called and however much of
// it follows the signature; a PNG inside an .ico stays an accepted image (above).
TEST(IconFile, APngFileIsNamedAsAPngImage) {
    std::ifstream in(PACK_EXE_DEFAULT_ICON, std::ios::binary);
    std::vector<uint8_t> icon(std::istreambuf_iterator<char>(in), {});
    IconFile parsed = parse_icon(icon, PACK_EXE_DEFAULT_ICON);
    // The 256-pixel image of the default icon gives a complete PNG file to pass as the icon.
    const std::vector<uint8_t>& real_png = parsed.images.back().data;  // the default icon's 256-pixel image
    ASSERT_EQ(std::vector<uint8_t>(real_png.begin(), real_png.begin() + 8),
              std::vector<uint8_t>(kPng.begin(), kPng.begin() + 8));
    // The eight-byte signature alone is already named a PNG. The seven-byte cut in the test above
    // is refused on its reserved field instead.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"a whole PNG file", real_png},
        {"a PNG header", kPng},
        {"the signature alone", std::vector<uint8_t>(kPng.begin(), kPng.begin() + 8)},
    };
    for (const auto& [name, bytes] : cases) {
        // Here the message is compared whole: it has no "not a valid .ico file" prefix.
        EXPECT_EQ(refusal(bytes), "app.ico: icon is a PNG image, not an .ico file") << name;
    }
}

}  // namespace
}  // namespace pack::exe

// .ico files: the icon an executable shows, as the packer takes it from the user (--icon) or
// from its share folder, and as it becomes RT_ICON and RT_GROUP_ICON resources.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pack::exe {

// One image of an icon: the fields of its ICONDIRENTRY except the file offset, and its data
// (a PNG file or a DIB: BITMAPINFOHEADER, colour bits, AND mask).
struct IconImage {
    uint8_t width;        // 0 stands for 256
    uint8_t height;       // 0 stands for 256
    uint8_t color_count;  // palette entries, 0 for none or 256 and more
    uint8_t reserved;
    uint16_t planes;
    uint16_t bit_count;
    std::vector<uint8_t> data;
};

struct IconFile {
    std::vector<IconImage> images;  // in the file's order, at least one
};

// The largest .ico accepted. Icons are a few hundred kilobytes at most; the bound keeps a
// wrong file (a video passed as --icon) from being read into memory.
constexpr uint64_t kMaxIconFileSize = 16u << 20;

// Parses the bytes of an .ico file. Refuses, as PackError "WHAT: PROBLEM": a PNG file (named
// as such), a reserved field that is not 0, a type other than 1 (icon; 2 is a cursor), no images, a directory or image
// that runs past the end of the file or overlaps the directory, an empty image, image data
// that is neither PNG nor a DIB with a BITMAPINFOHEADER.
IconFile parse_icon(const std::vector<uint8_t>& bytes, const std::string& what);

// Reads and parses the .ico file PATH (errors name PATH).
IconFile read_icon_file(const std::string& path);

// The RT_GROUP_ICON resource of ICON: GRPICONDIR, then per image a GRPICONDIRENTRY (the
// ICONDIRENTRY fields with the file offset replaced by the 16-bit id of its RT_ICON
// resource). The images get ids FIRST_ID, FIRST_ID + 1, ... in order.
std::vector<uint8_t> group_icon_resource(const IconFile& icon, uint16_t first_id);

// The (width, height) of each image an RT_GROUP_ICON resource of SIZE bytes at DATA lists, in
// its order, 0 read as 256; nullopt when it is no icon group or its entries run past SIZE.
std::optional<std::vector<std::pair<unsigned, unsigned>>> group_icon_sizes(const uint8_t* data, size_t size);

}  // namespace pack::exe

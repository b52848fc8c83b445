// Finding the block in what `list` is given: a block file as it is, an executable through its
// ".tvpay" section.
#include <gtest/gtest.h>

#include <string>

#include "pack/error.h"
#include "pack/locate_block.h"

using namespace pack;

namespace {

void put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xff);
    b[at + 1] = static_cast<char>(v >> 8);
}

struct Section {
    std::string name;
    std::string data;       // VirtualSize = data.size()
    uint32_t raw_size;      // SizeOfRawData, padded as a linker does
};

// A minimal PE image: DOS header, "PE\0\0", COFF header, an optional header of the given size
// (content irrelevant here), the section table, then each section's raw data.
std::string make_pe(const std::vector<Section>& sections, uint16_t optional_size = 240) {
    const size_t pe = 0x80;
    const size_t table = pe + 4 + 20 + optional_size;
    size_t data_at = (table + sections.size() * 40 + 0x1ff) & ~size_t{0x1ff};
    std::string image(data_at, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    put32(image, 0x3c, pe);
    image.replace(pe, 4, std::string("PE\0\0", 4));
    put16(image, pe + 4, 0x8664);
    put16(image, pe + 4 + 2, static_cast<uint16_t>(sections.size()));
    put16(image, pe + 4 + 16, optional_size);
    for (size_t i = 0; i < sections.size(); ++i) {
        size_t h = table + i * 40;
        image.replace(h, std::min<size_t>(8, sections[i].name.size()), sections[i].name.substr(0, 8));
        put32(image, h + 8, static_cast<uint32_t>(sections[i].data.size()));
        put32(image, h + 16, sections[i].raw_size);
        put32(image, h + 20, static_cast<uint32_t>(image.size()));
        std::string raw = sections[i].data;
        raw.resize(sections[i].raw_size, '\0');
        image += raw;
    }
    return image;
}

ByteView view(const std::string& s) { return ByteView{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
std::string text(ByteView v) { return std::string(reinterpret_cast<const char*>(v.data), v.size); }

TEST(LocateBlock, ExecutableGivesItsTvpaySectionOfVirtualSize) {
    std::string block = "QVZ...the block bytes...";
    std::string image = make_pe({{".text", std::string(700, '\xcc'), 0x400},
                                 {".tvpay", block, 0x200},
                                 {".rsrc", "resources", 0x200}});
    EXPECT_EQ(text(locate_block(view(image), "app.exe")), block) << "the padding of the raw data is not the block";
}

TEST(LocateBlock, BlockFileIsTakenWhole) {
    std::string block = "QVZ whatever follows";
    EXPECT_EQ(text(locate_block(view(block), "b")), block);
}

TEST(LocateBlock, RefusesExecutablesWithoutAUsableSection) {
    struct Case {
        const char* label;
        std::string image;
        const char* message;
    };
    std::string past_end = make_pe({{".tvpay", "QVZ", 0x200}});
    past_end.resize(past_end.size() - 0x1ff);
    std::string no_pe = make_pe({{".tvpay", "QVZ", 0x200}});
    no_pe[0x80] = 'X';
    std::string table_past_end = make_pe({{".tvpay", "QVZ", 0x200}});
    put16(table_past_end, 0x80 + 4 + 16, 0xfff0);  // optional header size pushing the table out
    Case cases[] = {
        {"no section", make_pe({{".text", "code", 0x200}}), "app.exe: executable carries no .tvpay section"},
        {"name is a prefix only", make_pe({{".tvpay2", "QVZ", 0x200}}), "app.exe: executable carries no .tvpay section"},
        {"data past the end", past_end, "app.exe: section .tvpay runs past the end of the file"},
        {"virtual size beyond raw data", make_pe({{".tvpay", std::string(0x300, 'q'), 0x200}}),
         "app.exe: section .tvpay is larger than its data in the file"},
        {"no PE header", no_pe, "app.exe: not a Windows executable (no PE header)"},
        {"table past the end", table_past_end,
         "app.exe: section table runs past the end of the file"},
    };
    for (const Case& c : cases) {
        try {
            locate_block(view(c.image), "app.exe");
            ADD_FAILURE() << c.label << ": accepted";
        } catch (const PackError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.label;
        }
    }
}

}  // namespace

// Finding the block in what `list` is given: a block file as it is, an executable through its
// ".tvpay" section.
#include <gtest/gtest.h>

#include <string>

#include "pack/error.h"
#include "pack/locate_block.h"
#include "tests/unit/pack/support.h"

using namespace pack;
using packtest::make_pe;
using packtest::put16;
using packtest::Section;

namespace {

// Borrows the string's bytes; S must outlive the view.
ByteView view(const std::string& s) { return ByteView{reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
std::string text(ByteView v) { return std::string(reinterpret_cast<const char*>(v.data), v.size); }

// Raw data is padded beyond the block, and only the block's own length may come back, not the
// padding after it.
TEST(LocateBlock, ExecutableGivesItsTvpaySectionOfVirtualSize) {
    std::string block = "QVZ...the block bytes...";
    std::string image = make_pe({{".text", std::string(700, '\xcc'), 0x400},
                                 {".tvpay", block, 0x200},
                                 {".rsrc", "resources", 0x200}});
    EXPECT_EQ(text(locate_block(view(image), "app.exe")), block) << "the padding of the raw data is not the block";
}

// Input with no PE header is a block file and comes back whole.
TEST(LocateBlock, BlockFileIsTakenWhole) {
    std::string block = "QVZ whatever follows";
    EXPECT_EQ(text(locate_block(view(block), "b")), block);
}

TEST(LocateBlock, RefusesExecutablesWithoutAUsableSection) {
    struct Case {
        const char* label;
        std::string image;
        std::string message;
    };
    // Used twice below: neither a missing .tvpay nor ".tvpay2" counts, since the name must match
    // exactly.
    const std::string kNotOurs = "executable was not made by tarvos-onefile: it carries no payload (no .tvpay section)";
    std::string past_end = make_pe({{".tvpay", "QVZ", 0x200}});
    // Cuts 0x1ff bytes off the end, so the .tvpay raw data no longer fits in the file.
    past_end.resize(past_end.size() - 0x1ff);
    std::string no_pe = make_pe({{".tvpay", "QVZ", 0x200}});
    // In make_pe's images the PE signature starts at 0x80, as the offset on the next lines also
    // assumes; one changed byte is enough to lose it.
    no_pe[0x80] = 'X';
    std::string table_past_end = make_pe({{".tvpay", "QVZ", 0x200}});
    // 0x80 plus 4 for the signature plus 16 into the COFF header is the optional header size; the
    // section table follows that header, so 0xfff0 places it past the end.
    put16(table_past_end, 0x80 + 4 + 16, 0xfff0);  // optional header size pushing the table out
    Case cases[] = {
        {"no section", make_pe({{".text", "code", 0x200}}), "app.exe: " + kNotOurs},
        {"name is a prefix only", make_pe({{".tvpay2", "QVZ", 0x200}}), "app.exe: " + kNotOurs},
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
            // ADD_FAILURE, not FAIL, so one wrongly accepted image does not hide the cases after
            // it.
            ADD_FAILURE() << c.label << ": accepted";
        } catch (const PackError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.label;
        }
    }
}

}  // namespace

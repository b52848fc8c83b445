// tarvos-onefile list: the same lines from a block file and from an executable carrying the
// block; damaged input refused with one line naming the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/pack/support.h"

using namespace packtest;

namespace {

std::string make_block(const TempDir& dir) {
    write_file(dir / "app/prog.exe", main_module_bytes());
    write_file(dir / "app/lib/z.dll", sample_bytes(50000, 4));
    write_file(dir / u8"app/lib/ü.txt", "");
    RunResult r = run_packer({"block", dir / "app", "--main", "prog.exe", "--output", dir / "app.block"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return read_file(dir / "app.block");
}

const std::string kListing =
    std::to_string(main_module_bytes().size()) + "\tprog.exe\tunsigned\n50000\tlib\\z.dll\n0\tlib\\\xc3\xbc.txt\n";

TEST(List, BlockFileAndExecutableCarryingItListTheSame) {
    TempDir dir;
    std::string block = make_block(dir);
    RunResult from_block = run_packer({"list", dir / "app.block"});
    EXPECT_EQ(from_block.exit_code, 0) << from_block.err;
    EXPECT_EQ(from_block.out, kListing);

    // The block as the raw data of a ".tvpay" section, padded to the file alignment, between
    // other sections.
    uint32_t raw = static_cast<uint32_t>((block.size() + 0x1ff) & ~size_t{0x1ff});
    write_file(dir / "app.exe", make_pe({{".text", std::string(3000, '\x90'), 0xc00},
                                         {".tvpay", block, raw},
                                         {".rsrc", "icons", 0x200}}));
    RunResult from_exe = run_packer({"list", dir / "app.exe"});
    EXPECT_EQ(from_exe.exit_code, 0) << from_exe.err;
    EXPECT_EQ(from_exe.err, "");
    EXPECT_EQ(from_exe.out, kListing);
}

TEST(List, RefusesDamagedInputWithOneLineNamingTheFile) {
    TempDir dir;
    std::string block = make_block(dir);
    // The first zstd block header (after "QVZ" and the 6-byte frame header) made reserved-type.
    // Damage inside compressed content goes unseen: the format has no checksum.
    std::string flipped = block;
    flipped[9] = flipped[10] = flipped[11] = '\xff';
    std::string cut = block.substr(0, block.size() - 1);
    struct Case {
        const char* label;
        std::string bytes;  // "" with a path that does not exist
        std::string message;
    } cases[] = {
        {"missing", "", "cannot open: No such file or directory"},
        {"not a block", "just some text that is long enough", "not a payload block (no QVZ magic)"},
        {"cut short by a byte", cut, "payload block trailer does not match its length"},
        {"executable without payload", make_pe({{".text", "code", 0x200}}),
         "executable was not made by tarvos-onefile: it carries no payload (no .tvpay section)"},
    };
    for (const Case& c : cases) {
        std::string path = dir / (std::string(c.label) + ".bin");
        if (!c.bytes.empty()) write_file(path, c.bytes);
        RunResult r = run_packer({"list", path});
        EXPECT_EQ(r.exit_code, 1) << c.label;
        EXPECT_EQ(r.err, "tarvos-onefile: " + path + ": " + c.message + "\n") << c.label;
        EXPECT_EQ(r.out, "") << c.label;
    }
    // Damage inside the frame is found while decoding: whatever was listed before it, the
    // failure is one line naming the file, and the exit status says so.
    write_file(dir / "flipped.block", flipped);
    RunResult r = run_packer({"list", dir / "flipped.block"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("tarvos-onefile: " + dir / "flipped.block" + ": ", 0), 0u) << r.err;
    EXPECT_EQ(line_count(r.err), 1u) << r.err;
}

// Damage found after some entries were listed: the entries come out first, then the one line
// saying what is wrong, as a user reading both streams in one terminal or log expects.
TEST(List, EntriesReadBeforeDamageComeBeforeTheError) {
    TempDir dir;
    // The main module is a real DLL, as the pack-time checks want; the bulk is in second.dll.
    write_file(dir / "app/main.dll", main_module_bytes());
    write_file(dir / "app/second.dll", sample_bytes(400000, 8));
    write_file(dir / "app/third.txt", "third");
    RunResult packed = run_packer({"block", dir / "app", "--main", "main.dll", "--output", dir / "whole.block"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    const std::string full_listing =
        std::to_string(main_module_bytes().size()) + "\tmain.dll\tunsigned\n400000\tsecond.dll\n5\tthird.txt\n";
    ASSERT_EQ(run_packer({"list", dir / "whole.block"}).out, full_listing);

    // The frame cut short by a few hundred bytes, in a block whose trailer matches again.
    std::string block = read_file(dir / "whole.block");
    std::string cut = block.substr(0, block.size() - 10 - 500) + std::string(2, '\0');
    uint64_t trailer = cut.size();
    for (int i = 0; i < 8; ++i) cut.push_back(static_cast<char>(trailer >> (8 * i)));
    write_file(dir / "cut.block", cut);

    RunOptions merged;
    merged.stderr_to_stdout = true;
    RunResult r = run_packer({"list", dir / "cut.block"}, merged);
    EXPECT_EQ(r.exit_code, 1);
    const std::string error = "tarvos-onefile: " + (dir / "cut.block") + ": payload frame is cut short\n";
    ASSERT_GT(r.out.size(), error.size()) << r.out;
    std::string entries = r.out.substr(0, r.out.size() - error.size());
    EXPECT_EQ(r.out.substr(entries.size()), error) << r.out;
    EXPECT_FALSE(entries.empty()) << "nothing was listed before the damage: the case shows no order";
    EXPECT_EQ(full_listing.compare(0, entries.size(), entries), 0) << "not the first entries in order: " << r.out;
}

}  // namespace

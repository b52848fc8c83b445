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
    std::to_string(main_module_bytes().size()) + "\tprog.exe\n50000\tlib\\z.dll\n0\tlib\\\xc3\xbc.txt\n";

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
        {"executable without payload", make_pe({{".text", "code", 0x200}}), "executable carries no .tvpay section"},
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

}  // namespace

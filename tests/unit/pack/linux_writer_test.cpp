// The Linux executable writer with the real Linux stub of this build: the layout it makes, read
// back with readelf (an independent reader), for blocks and settings of sizes around the
// alignments that matter; and the stubs it refuses.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pack/byte_sink.h"
#include "pack/elf/linux_output.h"
#include "pack/elf/linux_stub.h"
#include "pack/error.h"
#include "pack/exe/file_io.h"
#include "tests/unit/pack/support.h"

using namespace packtest;

namespace {

// Reads the little-endian 64-bit value at AT: the loop starts at the last byte, so byte AT+7 ends
// up most significant. Bytes 40 00 00 00 00 00 00 00 give 64. AT plus 8 must lie within BYTES.
uint64_t get64(const std::string& bytes, size_t at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// One section as readelf -S prints it: address, offset and size in hex, alignment in decimal;
// flags are "" when the section has none.
struct ElfSection {
    uint64_t addr, offset, size, align;
    std::string flags;
};

struct ElfLayout {
    std::map<std::string, ElfSection> sections;
    // One entry per LOAD program header, in file order; physical address and flags are read but
    // not kept.
    std::vector<std::vector<uint64_t>> loads;  // offset, vaddr, filesz, memsz
    std::string warnings;                       // readelf's standard error
};

// Base 16 accepts readelf's section fields, which have no prefix, and its program header fields,
// which start with 0x.
uint64_t hex(const std::string& text) { return std::stoull(text, nullptr, 16); }

// The sections and loadable segments as readelf reads them from the file PATH.
ElfLayout readelf(const std::string& path) {
    ElfLayout layout;
    // -W keeps each section and segment on one line, which the line-by-line parse below needs; -S
    // prints the sections, -l the program headers.
    RunResult r = run("/usr/bin/readelf", {"-W", "-S", "-l", path});
    // A nonzero exit is recorded as a failure but the output is still parsed.
    EXPECT_EQ(r.exit_code, 0);
    layout.warnings = r.err;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        // "] " ends the section index, as in "  [ 5] .tvpay PROGBITS ...", and the fields start
        // two characters after it.
        size_t bracket = line.find("] ");
        // Numbered section lines; not the heading ("[Nr]") nor the null section ("[ 0]").
        bool numbered = line.find("  [") == 0 && bracket != std::string::npos && line.find("[Nr]") == std::string::npos &&
                        line.find("[ 0]") == std::string::npos;
        if (numbered) {
            std::istringstream fields(line.substr(bracket + 2));
            std::string name, type, addr, off, size, es, flags;
            fields >> name >> type >> addr >> off >> size >> es;
            std::string rest;
            // What remains after the entry size is the flags, if any, then Lk, Inf and Al.
            std::getline(fields, rest);
            std::istringstream tail(rest);
            std::vector<std::string> words;
            for (std::string w; tail >> w;) words.push_back(w);
            if (words.size() < 3) continue;  // the null section
            std::string align = words.back();
            // Four words mean the first is the flags ("WA 0 0 8" gives flags "WA", align 8); with
            // three the section has no flags.
            flags = words.size() == 4 ? words[0] : "";
            layout.sections[name] = ElfSection{hex(addr), hex(off), hex(size), std::stoull(align), flags};
        } else if (line.find("  LOAD ") == 0) {
            std::istringstream fields(line);
            std::string kind, off, vaddr, paddr, filesz, memsz;
            // A LOAD line reads type, offset, virtual address, physical address, file size and
            // memory size; the physical address is dropped.
            fields >> kind >> off >> vaddr >> paddr >> filesz >> memsz;
            layout.loads.push_back({hex(off), hex(vaddr), hex(filesz), hex(memsz)});
        }
    }
    return layout;
}

class LinuxWriter : public ::testing::Test {
protected:
    // Each test reads the stub that LINUX_STUB names, and write parses it anew from these bytes on
    // every call.
    void SetUp() override { stub_bytes_ = read_file(LINUX_STUB); }

    // The executable for a block of BLOCK_SIZE bytes and the given settings, in a file.
    std::string write(size_t block_size, const std::string& settings, std::string* block_out = nullptr) {
        std::string block = sample_bytes(block_size, static_cast<uint32_t>(block_size));
        write_file(dir_ / "block", block);
        pack::elf::LinuxStub stub = pack::elf::parse_linux_stub(bytes_of(stub_bytes_), "stub");
        pack::exe::BlockFile file(dir_ / "block");
        pack::MemorySink sink;
        // The writer streams into an in-memory sink; the size it reports must match what it wrote,
        // checked next.
        pack::elf::LinuxLayout layout = pack::elf::write_linux_executable(stub, file, sink, bytes_of(settings));
        EXPECT_EQ(layout.file_size, sink.bytes.size());
        std::string out(sink.bytes.begin(), sink.bytes.end());
        // Stored so readelf, which needs a file, can read the result.
        write_file(dir_ / "out", out);
        if (block_out) *block_out = block;
        return out;
    }

    std::string stub_bytes_;
    TempDir dir_;
};

TEST_F(LinuxWriter, SegmentSectionsAndMovedTailForEverySize) {
    ElfLayout before;
    write_file(dir_ / "stub", stub_bytes_);
    // The stub's own layout is the reference: its .tvhead section and last LOAD segment fix where
    // the new content begins.
    before = readelf(dir_ / "stub");
    ASSERT_TRUE(before.sections.count(".tvhead")) << "the stub of this build has its payload segment";
    const ElfSection head = before.sections[".tvhead"];
    const std::vector<uint64_t> stub_last = before.loads.back();

    struct Case {
        size_t block;
        std::string settings;
    } cases[] = {{1, ""}, {7, ""}, {8, "ab"}, {4095, ""}, {4096, std::string("s\0e\0\0\0", 6)}, {70'001, "xyz"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("block " + std::to_string(c.block) + ", settings " + std::to_string(c.settings.size()));
        std::string block;
        std::string out = write(c.block, c.settings, &block);
        ElfLayout after = readelf(dir_ / "out");
        EXPECT_EQ(after.warnings, "") << "readelf reads it without a complaint";

        // The 64-byte head, the block and the settings, back to back: block 8 with settings "ab"
        // gives 74. The last LOAD segment must have exactly this as file and memory size.
        const uint64_t content = 64 + c.block + c.settings.size();
        ASSERT_EQ(after.loads.size(), before.loads.size());
        // Every LOAD segment but the last is unchanged; the last keeps its offset and address and
        // only grows.
        for (size_t i = 0; i + 1 < before.loads.size(); ++i) EXPECT_EQ(after.loads[i], before.loads[i]);
        EXPECT_EQ(after.loads.back(), (std::vector<uint64_t>{stub_last[0], stub_last[1], content, content}));

        const ElfSection& pay = after.sections[".tvpay"];
        const ElfSection& cfg = after.sections[".tvcfg"];
        EXPECT_EQ(after.sections[".tvhead"].offset, head.offset);
        // No padding between head, block and settings, in the file or in memory: with block 7,
        // .tvcfg starts 71 bytes after .tvhead.
        EXPECT_EQ(pay.offset, head.offset + 64);
        EXPECT_EQ(pay.addr, head.addr + 64);
        EXPECT_EQ(pay.size, c.block);
        EXPECT_EQ(cfg.offset, pay.offset + c.block);
        EXPECT_EQ(cfg.addr, pay.addr + c.block);
        EXPECT_EQ(cfg.size, c.settings.size());

        // The head names what follows it, and the bytes are there.
        EXPECT_EQ(out.substr(head.offset, 16), std::string("TVONEFILE-ELF-1\0", 16));
        // The four fields after the 16-byte magic, each relative to the head: block offset 64,
        // block size, settings offset, settings size. Block 4096 with six settings bytes gives 64,
        // 4096, 4160, 6.
        EXPECT_EQ(get64(out, head.offset + 16), 64u);
        EXPECT_EQ(get64(out, head.offset + 24), c.block);
        EXPECT_EQ(get64(out, head.offset + 32), 64u + c.block);
        EXPECT_EQ(get64(out, head.offset + 40), c.settings.size());
        EXPECT_EQ(out.substr(pay.offset, c.block), block);
        EXPECT_EQ(out.substr(cfg.offset, c.settings.size()), c.settings);

        // Everything after the segment moved as a whole, past the new end, its alignment kept.
        const uint64_t new_end = head.offset + content;
        for (const auto& [name, section] : before.sections) {
            // Sections before .tvhead are left out here; the unchanged LOAD segments above already
            // cover them.
            if (name == ".tvhead" || name == ".tvpay" || name == ".tvcfg" || section.offset < head.offset) continue;
            SCOPED_TRACE(name);
            const ElfSection& moved = after.sections[name];
            EXPECT_GE(moved.offset, new_end);
            EXPECT_EQ(moved.size, section.size);
            // An alignment of 0 stands for none, and max keeps it from being a divisor of zero.
            EXPECT_EQ(moved.offset % std::max<uint64_t>(section.align, 1), 0u);
            EXPECT_EQ(out.substr(moved.offset, moved.size), stub_bytes_.substr(section.offset, section.size));
        }
        // Offset 40 of the 64-bit ELF header is e_shoff, where the section header table starts.
        EXPECT_EQ(get64(out, 40) % 8, 0u) << "the section header table stays aligned";
        // The table moved by exactly the number of bytes the file grew.
        EXPECT_EQ(get64(out, 40) - get64(stub_bytes_, 40), out.size() - stub_bytes_.size());

        // And the packer's own reader finds the same block through the program headers.
        pack::elf::LinuxPayload found = pack::elf::linux_payload(
            pack::ByteView{reinterpret_cast<const uint8_t*>(out.data()), out.size()}, "out");
        // linux_payload finds the block through the program headers, not the section names readelf
        // uses, so both routes must agree.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(found.block.data), found.block.size), block);
        EXPECT_EQ(found.settings.size, c.settings.size());
    }
}

TEST_F(LinuxWriter, RefusesAnEmptyBlock) {
    write_file(dir_ / "block", "");
    pack::elf::LinuxStub stub = pack::elf::parse_linux_stub(bytes_of(stub_bytes_), "stub");
    pack::exe::BlockFile file(dir_ / "block");
    pack::MemorySink sink;
    try {
        pack::elf::write_linux_executable(stub, file, sink, {});
        FAIL() << "accepted an empty block";
    } catch (const pack::PackError& e) {
        // The message names the block file by its path, not the stub.
        EXPECT_EQ(std::string(e.what()), dir_ / "block" + ": block is empty");
    }
}

// Patches the 8-byte field AT of BYTES.
std::string with64(std::string bytes, size_t at, uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

TEST_F(LinuxWriter, RefusesStubsThatAreNotOurs) {
    const std::string prefix = "stub: not a Linux launcher stub of tarvos-onefile: ";
    // The section header of .tvpay, found with readelf: its index times 64 from e_shoff.
    write_file(dir_ / "stub", stub_bytes_);
    RunResult sections = run("/usr/bin/readelf", {"-W", "-S", dir_ / "stub"});
    size_t at = sections.out.find(" .tvpay ");
    ASSERT_NE(at, std::string::npos);
    size_t open = sections.out.rfind('[', at);
    // Each 64-bit section header is 64 bytes, so .tvpay's header sits at e_shoff plus 64 times its
    // index; stoul skips the spaces of "[ 5]" and stops at ']'. With e_shoff 0x3000 and index 5 it
    // is 0x3140.
    const size_t pay_header = get64(stub_bytes_, 40) + 64 * std::stoul(sections.out.substr(open + 1));
    const size_t magic = stub_bytes_.find(std::string("TVONEFILE-ELF-1\0", 16));
    ASSERT_NE(magic, std::string::npos);
    std::string bad_magic = stub_bytes_;
    bad_magic[magic] = 'X';

    struct Case {
        const char* label;
        std::string bytes;
        std::string problem;
    } cases[] = {
        {"NotElf", main_module_bytes(), "not an ELF file"},
        {"SystemProgram", read_file("/bin/true"), "no payload segment with .tvhead, .tvpay and .tvcfg"},
        {"Truncated", stub_bytes_.substr(0, 4096), "damaged ELF file (a loadable segment runs past the end of the file)"},
        {"PayloadSectionGrown", with64(stub_bytes_, pay_header + 32, 16),
         "its last loadable segment is not exactly .tvhead, .tvpay and .tvcfg"},
        {"MagicChanged", bad_magic, "its .tvhead section does not start with TVONEFILE-ELF-1"},
        {"ForAnotherMachine", with64(stub_bytes_, 16, (stub_bytes_[16] & 0xff) | (183u << 16)),
         "is an ELF file for ARM64, not x86-64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            pack::elf::parse_linux_stub(bytes_of(c.bytes), "stub");
            // ADD_FAILURE rather than FAIL, so the remaining cases still run after one is wrongly
            // accepted.
            ADD_FAILURE() << "accepted";
        } catch (const pack::PackError& e) {
            EXPECT_EQ(std::string(e.what()), prefix + c.problem);
        }
    }
}

}  // namespace

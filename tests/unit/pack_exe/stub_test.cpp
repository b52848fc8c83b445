// The launcher stub check: a real stripped mingw executable (test_stub.exe) is accepted, and
// each way a stub can be damaged or unsuitable, made by patching that real file, is refused
// with a message naming the file and the problem.
#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "pack/error.h"
#include "pack/exe/le.h"
#include "pack/exe/pe_stub.h"

namespace pack::exe {
namespace {

// Reads the whole file at PACK_EXE_TEST_STUB as bytes; if it cannot be opened the vector comes
// back empty, which the size assertion in the first test turns into a failure that names the path.
std::vector<uint8_t> read_test_stub() {
    std::ifstream in(PACK_EXE_TEST_STUB, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Offsets in the real stub, found from its headers as a PE reader would.
struct Offsets {
    // pe is the PE signature's offset, read from e_lfanew at 0x3c; coff follows the signature's 4
    // bytes; opt follows the 20-byte COFF header; table is opt plus SizeOfOptionalHeader (COFF
    // +16); sections is NumberOfSections (COFF +2).
    uint32_t pe, coff, opt, table, sections;
    explicit Offsets(const std::vector<uint8_t>& b)
        : pe(get32(&b[0x3c])),
          coff(pe + 4),
          opt(coff + 20),
          table(opt + get16(&b[coff + 16])),
          sections(get16(&b[coff + 2])) {}
    // Section headers are 40 bytes each, so section(sections) is the first byte after the table,
    // where further headers would have to go.
    uint32_t section(uint32_t i) const { return table + i * 40; }
};

// Returns the PackError's message, or "(accepted)" when parse_stub returns; neither the common
// prefix nor any expected problem is in that text, so a damaged stub that gets accepted fails both
// checks. Any other exception escapes and fails the test.
std::string refusal(const std::vector<uint8_t>& bytes) {
    try {
        parse_stub(bytes, "stub.exe");
    } catch (const PackError& e) {
        return e.what();
    }
    return "(accepted)";
}

// Offsets +32, +36 and +56 of the PE32+ optional header hold SectionAlignment, FileAlignment and
// SizeOfImage; they are read here straight from the bytes and compared with what parse_stub
// reports.
TEST(StubCheck, AcceptsTheRealStubAndReadsItsLayout) {
    std::vector<uint8_t> bytes = read_test_stub();
    // Guards the fixed header offsets read below, and the cases that cut the file, against a
    // missing or short file.
    ASSERT_GT(bytes.size(), 1024u) << PACK_EXE_TEST_STUB;
    Offsets o(bytes);
    StubImage stub = parse_stub(bytes, "stub.exe");
    EXPECT_EQ(stub.sections, o.sections);
    EXPECT_EQ(stub.section_table, o.table);
    EXPECT_EQ(stub.file_alignment, get32(&bytes[o.opt + 36]));
    EXPECT_EQ(stub.section_alignment, get32(&bytes[o.opt + 32]));
    EXPECT_EQ(stub.image_size, get32(&bytes[o.opt + 56]));
}

// name labels a failing case, apply patches a copy of the real stub using offsets taken from the
// unpatched file, and problem is a substring the refusal must contain after the common prefix.
struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&, const Offsets&)> apply;
    const char* problem;
};

// Data directories start at optional header +112, 8 bytes each (address, then size): index 2 is
// the resource table and index 4 the certificate table, whose address is a file offset; hence the
// patches at +112 + 2 * 8 and +112 + 4 * 8.
TEST(StubCheck, RefusesDamagedOrUnsuitableStubs) {
    const std::vector<Damage> cases = {
        {"not an executable", [](auto& b, auto&) { b.assign({'h', 'e', 'l', 'l', 'o', '\n'}); }, "no MZ header"},
        {"empty", [](auto& b, auto&) { b.clear(); }, "no MZ header"},
        {"cut inside the headers", [](auto& b, auto&) { b.resize(0x70); }, "truncated: PE header past the end"},
        {"cut inside the section data", [](auto& b, auto&) { b.resize(b.size() / 2); }, "runs past the end of the file (truncated)"},
        {"no PE signature", [](auto& b, auto& o) { b[o.pe] = 'X'; }, "no PE signature"},
        {"32-bit machine", [](auto& b, auto& o) { put16(&b[o.coff], 0x14c); }, "machine 0x14c, not x86-64"},
        {"PE32 optional header", [](auto& b, auto& o) { put16(&b[o.opt], 0x10b); }, "not a PE32+ (64-bit) image"},
        {"a DLL", [](auto& b, auto& o) { put16(&b[o.coff + 18], get16(&b[o.coff + 18]) | 0x2000); }, "not an executable image"},
        {"symbol table", [](auto& b, auto& o) { put32(&b[o.coff + 8], 0x1000); }, "COFF symbol table"},
        {"overlay", [](auto& b, auto&) { b.insert(b.end(), 10, 0xab); }, "has 10 bytes after its last section"},
        {"signed", [](auto& b, auto& o) { put32(&b[o.opt + 112 + 4 * 8], 0x8000); put32(&b[o.opt + 112 + 4 * 8 + 4], 0x100); }, "is signed"},
        // As a signing tool leaves it: the certificate table after the last section.
        {"signed, certificate after the sections",
         [](auto& b, auto& o) {
             // Points the certificate table at the old end of the file and then appends its 0x100
             // bytes, so the file is refused as signed rather than for unexplained bytes after the
             // last section.
             put32(&b[o.opt + 112 + 4 * 8], static_cast<uint32_t>(b.size()));
             put32(&b[o.opt + 112 + 4 * 8 + 4], 0x100);
             b.insert(b.end(), 0x100, 0x30);
         },
         "is signed (has a certificate table): a launcher stub must be unsigned"},
        {"resources", [](auto& b, auto& o) { put32(&b[o.opt + 112 + 2 * 8], 0x9000); put32(&b[o.opt + 112 + 2 * 8 + 4], 0x10); }, "already has resources"},
        {"bad file alignment", [](auto& b, auto& o) { put32(&b[o.opt + 36], 0x300); }, "file alignment 0x300 is invalid"},
        {"wrong size of image", [](auto& b, auto& o) { put32(&b[o.opt + 56], get32(&b[o.opt + 56]) + 0x1000); }, "size of image"},
        {"entry point outside", [](auto& b, auto& o) { put32(&b[o.opt + 16], 0x7fff0000); }, "entry point lies outside"},
        {"section gap in memory", [](auto& b, auto& o) { put32(&b[o.section(1) + 12], get32(&b[o.section(1) + 12]) + 0x1000); }, "section 2 (.data) is not where the previous one ends"},
        {"section data past the end", [](auto& b, auto& o) { put32(&b[o.section(o.sections - 1) + 20], 0x7ffffe00); }, "data runs past the end of the file"},
        {"section data overlapping", [](auto& b, auto& o) { put32(&b[o.section(1) + 20], get32(&b[o.section(0) + 20])); }, "section 2 (.data) data overlaps"},
        {"bytes between two sections' data",
         [](auto& b, auto& o) {
             // PointerToRawData is at +20 in a section header; opening 0x200 zero bytes where the
             // last section's data began and moving its pointer by the same amount keeps that data
             // intact but leaves 0x200 = 512 bytes that belong to no section, the number the
             // message must report.
             uint32_t last = o.section(o.sections - 1);
             uint32_t at = get32(&b[last + 20]);
             b.insert(b.begin() + at, 0x200, 0);
             put32(&b[last + 20], at + 0x200);
         },
         "data leaves 512 bytes before it that belong to no section"},
        {"unaligned section data", [](auto& b, auto& o) { put32(&b[o.section(0) + 20], get32(&b[o.section(0) + 20]) + 8); }, "not aligned to the file alignment"},
        {"has a payload already", [](auto& b, auto& o) { memcpy(&b[o.section(1)], ".tvpay\0\0", 8); }, "already carries a payload"},
        {"has a .rsrc section", [](auto& b, auto& o) { memcpy(&b[o.section(1)], ".rsrc\0\0\0", 8); }, "already has a .rsrc section"},
        {"bytes after the section table", [](auto& b, auto& o) { b[o.section(o.sections) + 79] = 1; }, "space after its section table is in use"},
        {"no room after the section table",
         [](auto& b, auto& o) {
             // Move the PE headers down through the DOS stub until the section table ends
             // exactly where the headers do.
             uint32_t headers = get32(&b[o.opt + 60]);
             // SizeOfHeaders is at optional header +60, and shift is the free space after the
             // table: for example, headers of 0x400 and a table ending at 0x1e0 give a shift of
             // 0x220.
             uint32_t shift = headers - o.section(o.sections);
             // Source and destination overlap whenever shift is smaller than the span moved, which
             // memmove allows and memcpy would not.
             memmove(&b[o.pe + shift], &b[o.pe], o.section(o.sections) - o.pe);
             // e_lfanew must follow the move, or parse_stub would still read the headers at their
             // old place.
             put32(&b[0x3c], o.pe + shift);
         },
         "no room in its headers for two more section headers"},
    };
    // The file is read once; each case patches its own copy, so no damage carries into the next
    // case, and offsets always describe the undamaged file.
    const std::vector<uint8_t> original = read_test_stub();
    Offsets offsets(original);
    for (const Damage& c : cases) {
        std::vector<uint8_t> bytes = original;
        c.apply(bytes, offsets);
        std::string message = refusal(bytes);
        // rfind from position 0 can only match at the start, so this is a prefix test for the
        // common wording, which begins with the name passed to parse_stub.
        EXPECT_EQ(message.rfind("stub.exe: not a usable launcher stub: ", 0), 0u) << c.name << ": " << message;
        EXPECT_NE(message.find(c.problem), std::string::npos) << c.name << ": " << message;
    }
}

// The sizes tried are zero, kMaxImageSize itself and 5 GiB (5 << 30); each must be refused with a
// message that starts with the block's name.
TEST(ExeLayout, RefusesAnEmptyBlockAndOneTooLargeForAnImage) {
    StubImage stub = parse_stub(read_test_stub(), "stub.exe");
    for (uint64_t size : {uint64_t{0}, kMaxImageSize, uint64_t{5} << 30}) {
        try {
            plan_exe(stub, size, 4096, "app.block");
            // ADD_FAILURE, unlike FAIL, does not return, so the remaining sizes are still tried.
            ADD_FAILURE() << size << " accepted";
        } catch (const PackError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("app.block: block is ", 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace pack::exe

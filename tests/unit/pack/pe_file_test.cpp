// The PE reader of the pack-time checks: it reads what pefile, an independent reader, reads
// from real mingw-built libraries and from the tests' own images, and a damaged file of any
// kind gives an answer, never a read outside the buffer.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "pack/check/app_check.h"
#include "pack/check/pe_file.h"
#include "tests/unit/pack/support.h"

using namespace packtest;

namespace {

// Wraps the string's bytes without copying them, so the view is only valid while the string lives
// and stays unchanged.
pack::ByteView view(const std::string& bytes) {
    return pack::ByteView{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// Prints the fields in the order and format the pefile script below prints them: booleans become 0
// or 1, exports and imports follow the reader's order, and delay-loaded DLLs are marked "delay".
std::string describe(const pack::PeFile& pe) {
    std::string out = "machine " + std::to_string(pe.machine) + "\npe32_plus " + std::to_string(pe.pe32_plus) +
                      "\ndll " + std::to_string(pe.dll) + "\n";
    for (const std::string& name : pe.exports) out += "export " + name + "\n";
    for (const pack::PeImport& import : pe.imports) out += (import.delay_loaded ? "delay " : "import ") + import.dll + "\n";
    return out;
}

// The same description, from pefile.
std::string describe_with_pefile(const std::string& path) {
    // Prints only named exports, and reads each directory through getattr, so an image that lacks
    // a table prints nothing for it rather than failing.
    static const char* script =
        "import sys, pefile\n"
        "pe = pefile.PE(sys.argv[1])\n"
        "print('machine', pe.FILE_HEADER.Machine)\n"
        "print('pe32_plus', int(pe.OPTIONAL_HEADER.Magic == 0x20b))\n"
        "print('dll', int(pe.is_dll()))\n"
        "for s in getattr(pe, 'DIRECTORY_ENTRY_EXPORT', None) and pe.DIRECTORY_ENTRY_EXPORT.symbols or []:\n"
        "    if s.name: print('export', s.name.decode())\n"
        "for d in getattr(pe, 'DIRECTORY_ENTRY_IMPORT', []): print('import', d.dll.decode())\n"
        "for d in getattr(pe, 'DIRECTORY_ENTRY_DELAY_IMPORT', []): print('delay', d.dll.decode())\n";
    // Needs a Python with the pefile module; a failing script shows its stderr and then leaves an
    // empty or partial description, so the comparison fails too.
    RunResult r = run(python_path(), {"-c", script, path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// Each image is written to the same path before pefile reads it, and the two descriptions must
// match line for line, including export order.
TEST(PeFile, ReadsWhatPefileReads) {
    TempDir dir;
    struct Case {
        const char* label;
        std::string bytes;
    };
    // The shapes vary one property at a time from the default: every table filled, a 32-bit image
    // (machine 0x14c, not PE32+), a program instead of a DLL, and a DLL with no exports and no
    // imports.
    DllShape everything;
    everything.exports = {"zeta", "run_code", "alpha"};
    everything.imports = {"KERNEL32.dll", "helper.dll", "api-ms-win-crt-runtime-l1-1-0.dll"};
    everything.delay_imports = {"late.dll", "later.dll"};
    DllShape thirty_two = everything;
    thirty_two.machine = 0x14c;
    thirty_two.pe32_plus = false;
    thirty_two.delay_table_holds_addresses = true;
    DllShape program;
    program.dll = false;
    program.exports = {};
    DllShape bare;
    bare.exports = {};
    bare.imports = {};
    std::vector<Case> cases = {
        {"crafted with every table", make_dll(everything)},
        {"crafted 32-bit, oldest delay-load format", make_dll(thirty_two)},
        {"crafted program", make_dll(program)},
        {"crafted without tables", make_dll(bare)},
    };
    // Fixtures are built by mingw; read_file returning nothing is caught by the ASSERT below.
    for (const char* name : {"good_main.dll", "helper.dll", "uses_helper.dll", "cxx_main.dll", "program.exe"}) {
        cases.push_back({name, read_file(fixture(name))});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_FALSE(c.bytes.empty());
        std::string path = dir / "image";
        write_file(path, c.bytes);
        // Passing true asks for the export names too; the next test shows they are left empty with
        // false.
        pack::PeFile pe = pack::read_pe_file(view(c.bytes), true);
        EXPECT_EQ(pe.status, pack::PeFile::kPe) << pe.problem;
        EXPECT_EQ(describe(pe), describe_with_pefile(path));
    }
}

TEST(PeFile, ExportsAreReadOnlyWhenAskedFor) {
    pack::PeFile pe = pack::read_pe_file(view(read_file(fixture("good_main.dll"))), false);
    EXPECT_EQ(pe.status, pack::PeFile::kPe);
    EXPECT_TRUE(pe.exports.empty());
    EXPECT_FALSE(pe.imports.empty());
}

TEST(PeFile, OtherFilesAreNoPe) {
    // The 64-byte cases are exactly a DOS header: with 62 zeros the header offset at byte 60 is 0,
    // and with 58 zeros plus 0x7fffffff there it points far past the buffer; neither may count as
    // damaged.
    for (const std::string& bytes : {std::string(), std::string("MZ"), std::string("just text, long enough to hold "
                                                                                    "a DOS header's worth of bytes"),
                                     "MZ" + std::string(62, '\0'), "MZ" + std::string(58, '\0') + "\xff\xff\xff\x7f"}) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_EQ(pack::read_pe_file(view(bytes), true).status, pack::PeFile::kNotPe);
    }
}

TEST(PeFile, DamageIsReportedWithWhatIsWrong) {
    DllShape shape;
    shape.delay_imports = {"late.dll"};
    const std::string good = make_dll(shape);
    // Offsets into the good image, so each case overwrites exactly one header field and leaves the
    // rest intact.
    const size_t rdata = dll_rdata_header_offset(shape);
    struct Case {
        const char* label;
        size_t at;
        uint32_t value;
        // Selects put16 for fields that are 16 bits wide, so the neighbouring field is not
        // overwritten.
        bool sixteen_bits;
        const char* problem;
    } const cases[] = {
        {"export table outside", dll_directory_offset(shape, 0), 0x9000, false, "export table lies outside the file"},
        {"import table outside", dll_directory_offset(shape, 1), 0xfffffff0, false, "import table lies outside the file"},
        {"delay table outside", dll_directory_offset(shape, 13), 0x1fff0, false, "delay-load table lies outside the file"},
        {"section data cut", rdata + 16, 0x10, false, "export table lies outside the file"},
        {"section data past the end", rdata + 20, 0x10000, false, "export table lies outside the file"},
        {"too many sections", kDllNumberOfSections, 0xffff, true, "section table runs past the end of the file"},
        {"optional header kind", kDllOptionalHeader, 0x30b, true, "unknown optional header kind"},
        {"optional header too short", 0x54, 64, true, "optional header is too short"},
        {"optional header past the end", 0x54, 0xfff0, true, "optional header runs past the end of the file"},
    };
    // Each case starts from a fresh copy of the good image, so damage never accumulates across
    // cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string bytes = good;
        if (c.sixteen_bits) {
            put16(bytes, c.at, static_cast<uint16_t>(c.value));
        } else {
            put32(bytes, c.at, c.value);
        }
        pack::PeFile pe = pack::read_pe_file(view(bytes), true);
        EXPECT_EQ(pe.status, pack::PeFile::kDamaged);
        EXPECT_EQ(pe.problem, c.problem);
        // Damage found late in the walk must still clear tables that were read before it.
        EXPECT_TRUE(pe.imports.empty() && pe.exports.empty()) << "nothing half-read is reported";
    }

    // A name that runs to the end of its section without a terminator.
    DllShape one;
    one.exports = {};
    one.imports = {"unterminated.dll"};
    std::string bytes = make_dll(one);
    size_t name = bytes.find("unterminated.dll");
    ASSERT_NE(name, std::string::npos);
    // Overwrites the name and everything after it with the same number of 'x' bytes, so the file
    // keeps its size but no NUL follows the name.
    bytes.replace(name, bytes.size() - name, bytes.size() - name, 'x');
    pack::PeFile pe = pack::read_pe_file(view(bytes), true);
    EXPECT_EQ(pe.status, pack::PeFile::kDamaged);
    EXPECT_EQ(pe.problem, "imported DLL name is not terminated");
}

// The shape of every answer: a problem exactly when damaged, nothing read unless whole.
void expect_consistent(const pack::PeFile& pe, int counts[3]) {
    // Indexes by status, so the three statuses must be 0, 1 and 2 for counts to stay in bounds.
    ++counts[pe.status];
    EXPECT_EQ(pe.problem.empty(), pe.status != pack::PeFile::kDamaged);
    if (pe.status != pack::PeFile::kPe) {
        EXPECT_TRUE(pe.imports.empty() && pe.exports.empty());
    }
}

// Every prefix of a real and a crafted image, and images with bytes of their headers and
// tables overwritten: each read ends with a consistent answer. Each prefix sits in a buffer of
// exactly its size, so under a sanitizer a read past it fails the test too.
TEST(PeFile, AnyPrefixOrCorruptionGivesAnAnswer) {
    DllShape shape;
    shape.exports = {"run_code", "other"};
    shape.imports = {"KERNEL32.dll", "helper.dll"};
    shape.delay_imports = {"late.dll"};
    for (const std::string& whole : {make_dll(shape), read_file(fixture("uses_helper.dll"))}) {
        ASSERT_FALSE(whole.empty());
        int counts[3] = {};
        for (size_t size = 0; size <= whole.size(); ++size) {
            // Copied into a vector of exactly size bytes so that any read past the prefix leaves
            // the allocation.
            std::vector<uint8_t> prefix(whole.begin(), whole.begin() + static_cast<long>(size));
            pack::PeFile pe = pack::read_pe_file(pack::ByteView{prefix.data(), prefix.size()}, true);
            expect_consistent(pe, counts);
            // Below 0x40 bytes not even a DOS header fits, so a prefix that short must be kNotPe,
            // not kDamaged.
            if (size < 0x40) {
                EXPECT_EQ(pe.status, pack::PeFile::kNotPe);
            }
            if (size == whole.size()) {
                EXPECT_EQ(pe.status, pack::PeFile::kPe) << pe.problem;
            }
        }
        // At least one prefix must cut a table while leaving the headers readable.
        EXPECT_GT(counts[pack::PeFile::kDamaged], 0) << "cut tables are found";

        int corrupted[3] = {};
        // A xorshift32 generator with a fixed seed, so every run corrupts the same bytes and a
        // failure can be repeated.
        uint32_t x = 2463534242u;
        for (int round = 0; round < 20000; ++round) {
            std::vector<uint8_t> bytes(whole.begin(), whole.end());
            for (int k = 0; k < 4; ++k) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                // Mostly the headers and the start of the tables, where damage changes the walk.
                size_t at = (x >> 8) % (k < 3 ? std::min<size_t>(bytes.size(), 0x600) : bytes.size());
                bytes[at] = static_cast<uint8_t>(x);
            }
            expect_consistent(pack::read_pe_file(pack::ByteView{bytes.data(), bytes.size()}, true), corrupted);
        }
        // Both outcomes must occur: the corruption has to hit something the reader checks, yet
        // some images must still read whole.
        EXPECT_GT(corrupted[pack::PeFile::kDamaged], 0);
        EXPECT_GT(corrupted[pack::PeFile::kPe], 0);
    }
}

// Which exported names show that run_code was compiled as C++ (the test of the other rules of
// main_module_problem runs the packer: cli_refusal_test.cpp).
TEST(MainModuleProblem, DecoratedCxxNamesAreNamedInTheRefusal) {
    // The plain refusal is expected whenever no export is a C++ name of run_code itself.
    const std::string plain = "main module exports no run_code; declare and export it with tarvos_onefile.h";
    struct Case {
        std::vector<std::string> exports;
        std::string problem;
    } const cases[] = {
        {{"run_code"}, ""},
        {{"?run_code@@YAHHPEAPEA_WPEB_W@Z", "run_code"}, ""},
        {{"?run_code@@YAHHPEAPEA_WPEB_W@Z", "DllMain"},
         "main module exports no run_code, only the C++ name ?run_code@@YAHHPEAPEA_WPEB_W@Z; declare it extern \"C\" "
         "(tarvos_onefile.h does)"},
        {{"_Z8run_codeiPPwPKw"},
         "main module exports no run_code, only the C++ name _Z8run_codeiPPwPKw; declare it extern \"C\" "
         "(tarvos_onefile.h does)"},
        {{"run_code_v2", "Run_Code", "_run_code", "run_code@12", "?run_codes@@YAHXZ", "_Z9run_codesv"}, plain},
        {{}, plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.exports));
        DllShape shape;
        shape.exports = c.exports;
        EXPECT_EQ(pack::main_module_problem(view(make_dll(shape))), c.problem);
    }
}

}  // namespace

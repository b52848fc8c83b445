// The pack-time checks of imports, run as a user runs the packer: which DLLs draw a warning,
// with its exact line, and that a warning never keeps a file out of the block; --strict turns
// the first missing DLL into a refusal, but a damaged file stays a warning.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/unit/pack/support.h"

using namespace packtest;

namespace {

// This tail ends every missing-DLL line, in warnings and strict refusals alike. Rows append it as
// std::string(...) + kNeither, because two char pointers cannot be added.
constexpr const char* kNeither = ", which is neither in the application folder nor a Windows system library";

// One row of the table: a folder to lay out, the warnings a plain run must print in order, and the
// line --strict must refuse with. The @/app prefix stands for the temporary folder, which the test
// prepends at run time.
struct ImportCase {
    const char* label;
    std::function<void(const TempDir&)> setup;  // fills @/app; its main module is app.dll
    std::vector<std::string> warnings;          // each line after "tarvos-onefile: warning: @/app/"
    std::string strict_refusal;                 // the line after "tarvos-onefile: @/app/", "" if none
};

// gtest prints a parameter through this overload, so a failure names the row by its label instead
// of dumping the function and the vectors.
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.label; }

// Paths are relative to the application folder: "lib/sub.dll" lands at DIR/app/lib/sub.dll.
void write_dll(const TempDir& dir, const std::string& rel, const DllShape& shape) {
    write_file(dir / ("app/" + rel), make_dll(shape));
}

// Builds a DllShape that differs from the default only in its import and delay-import names, so
// each row states just the names it is about.
DllShape importing(std::vector<std::string> imports, std::vector<std::string> delay_imports = {}) {
    DllShape shape;
    shape.imports = std::move(imports);
    shape.delay_imports = std::move(delay_imports);
    return shape;
}

std::vector<ImportCase> import_cases() {
    return {
        {"SystemLibrariesAndApiSets",
         [](const TempDir& d) {
             // System names pass whatever their case (USER32.DLL, the upper-case API set) and
             // whether they are imported plainly or delay-loaded. The api-ms- and ext-ms- sets
             // count as system libraries too, so this row expects no line at all.
             write_dll(d, "app.dll",
                       importing({"KERNEL32.dll", "msvcrt.dll", "USER32.DLL", "ucrtbase.dll", "winspool.drv",
                                  "api-ms-win-crt-runtime-l1-1-0.dll", "API-MS-WIN-CORE-SYNCH-L1-2-0.DLL",
                                  "ext-ms-win-gdi-draw-l1-1-0.dll"},
                                 {"SHELL32.dll"}));
         },
         {},
         ""},
        {"LibrariesInTheFolderWhateverTheirCaseAndFolder",
         [](const TempDir& d) {
             // helper.dll matches Helper.dll, Sub.DLL matches lib/sub.dll and DONNÉES.DLL matches
             // données.dll. A name is found in any subfolder and compared without case, non-ASCII
             // letters included.
             write_dll(d, "app.dll", importing({"helper.dll", "Sub.DLL", u8"DONNÉES.DLL"}, {"late.dll"}));
             write_dll(d, "Helper.dll", importing({"KERNEL32.dll"}));
             write_dll(d, "lib/sub.dll", importing({"helper.dll"}));
             // These contents are no PE file at all, and LATE.dll is empty. Both still satisfy
             // their imports, because the lookup goes by name only.
             write_file(d / u8"app/lib/données.dll", "not even a library: only the name counts");
             write_file(d / "app/plugins/LATE.dll", "");
         },
         {},
         ""},
        {"RealLibraryBesideItsImporter",
         [](const TempDir& d) {
             write_file(d / "app/app.dll", read_file(fixture("uses_helper.dll")));
             write_file(d / "app/helper.dll", read_file(fixture("helper.dll")));
         },
         {},
         ""},
        {"RealLibraryMissing", [](const TempDir& d) { write_file(d / "app/app.dll", read_file(fixture("uses_helper.dll"))); },
         {std::string("app.dll: imports helper.dll") + kNeither},
         std::string("app.dll: imports helper.dll") + kNeither},
        {"MissingFromEveryKindOfFileInFolderOrder",
         [](const TempDir& d) {
             // Missing names come from a DLL, a program (dll false, no exports), a delay import
             // and a PE32 file whose delay table holds addresses. The expected lines follow the
             // files' paths in folder order, then each file's import order, and --strict refuses
             // with the first line only.
             write_dll(d, "app.dll", importing({"KERNEL32.dll", "missing.dll"}));
             DllShape tool = importing({"vcruntime140.dll", "KERNEL32.dll", "MSVCP140.dll"});
             tool.dll = false;
             tool.exports = {};
             write_dll(d, "tools/tool.exe", tool);
             write_dll(d, "plugins/p.dll", importing({"KERNEL32.dll"}, {"late.dll"}));
             DllShape old = importing({}, {"older.dll"});
             old.machine = 0x14c;
             old.pe32_plus = false;
             old.delay_table_holds_addresses = true;
             write_dll(d, "plugins/old32.dll", old);
         },
         {std::string("app.dll: imports missing.dll") + kNeither,
          std::string("plugins/old32.dll: imports older.dll (delay-loaded)") + kNeither,
          std::string("plugins/p.dll: imports late.dll (delay-loaded)") + kNeither,
          std::string("tools/tool.exe: imports vcruntime140.dll") + kNeither,
          std::string("tools/tool.exe: imports MSVCP140.dll") + kNeither},
         std::string("app.dll: imports missing.dll") + kNeither},
        {"ImportedTwiceWarnedOnce",
         [](const TempDir& d) { write_dll(d, "app.dll", importing({"twice.dll", "TWICE.DLL"}, {"Twice.dll"})); },
         {std::string("app.dll: imports twice.dll") + kNeither},
         std::string("app.dll: imports twice.dll") + kNeither},
        {"NamesBeyondAscii",
         [](const TempDir& d) { write_dll(d, "app.dll", importing({u8"bibliothèque.dll", "bad\xff\n.dll"})); },
         {std::string(u8"app.dll: imports bibliothèque.dll") + kNeither,
          std::string("app.dll: imports bad\\xff\\x0a.dll") + kNeither},
         std::string(u8"app.dll: imports bibliothèque.dll") + kNeither},
        {"DamagedLibraryIsAWarningEvenWhenStrict",
         [](const TempDir& d) {
             // The main module is a default shape, so the only lines come from lib/.
             write_dll(d, "app.dll", {});
             DllShape shape;
             std::string broken = make_dll(shape);
             // Overwrites the value at the directory entry dll_directory_offset(shape, 1) with
             // 0x7000. The expected line reports the import table lying outside the file.
             put32(broken, dll_directory_offset(shape, 1), 0x7000);
             write_file(d / "app/lib/broken.dll", broken);
             // The first 0x300 bytes of a valid image, so the same table now lies past the end.
             // strict_refusal is empty because a damaged file never refuses.
             write_file(d / "app/lib/cut.dll", make_dll(shape).substr(0, 0x300));
         },
         {"lib/broken.dll: damaged PE file (import table lies outside the file); its imports were not checked",
          "lib/cut.dll: damaged PE file (import table lies outside the file); its imports were not checked"},
         ""},
        {"FilesThatOnlyLookLikePrograms",
         [](const TempDir& d) {
             // None of these draws a line: an MZ start followed by 5000 sample bytes, an empty
             // .dll and a text .exe raise no damaged-file warning.
             write_dll(d, "app.dll", {});
             write_file(d / "app/data/mz.bin", "MZ" + sample_bytes(5000, 8));
             write_file(d / "app/data/empty.dll", "");
             write_file(d / "app/data/text.exe", "echo this is no program\n");
         },
         {},
         ""},
    };
}

// An empty fixture class: each test makes its own TempDir, and GetParam() supplies the row.
class ImportWarnings : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportWarnings, ExactLinesAndEveryFilePacked) {
    const ImportCase& c = GetParam();
    TempDir dir;
    c.setup(dir);
    const std::string block = dir / "out.block";
    // --quiet drops the summary, so stderr holds only the warnings and can be compared byte for
    // byte.
    RunResult r = run_packer({"block", dir / "app", "--main", "app.dll", "--output", block, "--quiet"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string expected;
    // Each warning is prefixed with the absolute folder path. dir / "app/" yields a std::string,
    // so the whole chain builds one string.
    for (const std::string& line : c.warnings) expected += "tarvos-onefile: warning: " + dir / "app/" + line + "\n";
    EXPECT_EQ(r.err, expected);
    RunResult listed = run_packer({"list", block});
    // find prints one line per regular file and list prints one line per packed entry. Equal
    // counts show that no warned file was left out of the block.
    RunResult counted = run("/usr/bin/find", {dir / "app", "-type", "f"});
    EXPECT_EQ(line_count(listed.out), line_count(counted.out)) << "a warning keeps no file out: " << listed.out;

    // Gives the output a known earlier content; a refusal must leave it as it is, which the
    // refusal branch checks.
    write_file(block, "block of an earlier run");
    RunResult strict = run_packer({"block", dir / "app", "--main", "app.dll", "--output", block, "--quiet", "--strict"});
    // Rows without a refusal must behave under --strict exactly as without it: same exit code and
    // same warnings.
    if (c.strict_refusal.empty()) {
        EXPECT_EQ(strict.exit_code, 0) << strict.err;
        EXPECT_EQ(strict.err, expected);
    } else {
        EXPECT_EQ(strict.exit_code, 1);
        // The refusal is a single line without the "warning:" prefix, and it names only the first
        // missing DLL.
        EXPECT_EQ(strict.err,
                  "tarvos-onefile: " + dir / "app/" + c.strict_refusal + " (refused because of --strict)\n");
        EXPECT_EQ(read_file(block), "block of an earlier run");
    }
}

// The name generator turns each label into the test name, so labels must stay valid identifiers
// and be unique per row.
INSTANTIATE_TEST_SUITE_P(Cases, ImportWarnings, ::testing::ValuesIn(import_cases()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace

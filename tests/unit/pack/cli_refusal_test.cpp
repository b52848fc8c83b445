// Every refusal of tarvos-onefile block: one line on standard error naming the file and the
// problem, exit status 1, no output file, no temporary file left behind, and an output that
// existed before left exactly as it was.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/unit/pack/support.h"

using namespace packtest;

namespace {

// Effective user id given to the as_nobody cases when the test process runs with effective uid 0;
// otherwise refusals() sets run_as_uid to 0.
constexpr uid_t kNobody = 65534;

// "@" in a case's text stands for the test's temporary folder.
std::string expand(const std::string& text, const std::string& dir) {
    // Every '@' is replaced by the whole folder path, with no escape, so a literal '@' cannot
    // appear in a case's arguments or message. For example, "@/out/app.block" with dir "/tmp/t1"
    // becomes "/tmp/t1/out/app.block".
    std::string out;
    for (char c : text) {
        if (c == '@') {
            out += dir;
        } else {
            out += c;
        }
    }
    return out;
}

// One parameterised refusal: setup builds the files on disk, args are expanded with expand() and
// run after "block", and message is compared, after the same expansion, with the single stderr
// line.
struct Refusal {
    const char* label;
    std::function<void(const TempDir&)> setup;  // builds @/app (and anything else)
    std::vector<std::string> args;              // after "block"; APP_DIR and --output included
    std::string message;                        // the whole line after "tarvos-onefile: "
    // Defaults to a plain run; only the permission cases and the size-limit case set something
    // here.
    RunOptions options = {};
};

// The arguments most cases share. The output lies under @/out/, which is the condition the test
// body needs before it runs each case a second time over an existing block.
const std::vector<std::string> kStandardArgs = {"@/app", "--main", "app.exe", "--output", "@/out/app.block"};

// Same layout as kStandardArgs with only the --main value changed, so the output still lies under
// @/out/.
std::vector<std::string> with_main(const std::string& main) {
    return {"@/app", "--main", main, "--output", "@/out/app.block"};
}

// Always writes a valid main module at app/app.exe first, then each relative path in rels with
// text content, so only the named extra files differ from a case that packs cleanly.
void app_with(const TempDir& dir, const std::vector<std::string>& rels) {
    write_file(dir / "app/app.exe", main_module_bytes());
    for (const std::string& rel : rels) write_file(dir / ("app/" + rel), "content of " + rel);
}

void write_dll(const std::string& path, const DllShape& shape) { write_file(path, make_dll(shape)); }

// Copies the bytes of a prepared file, found through fixture(name), to path.
void copy_fixture(const std::string& name, const std::string& path) { write_file(path, read_file(fixture(name))); }

// Takes the vector by value so the shared kStandardArgs is left unchanged; --strict goes after all
// other arguments.
std::vector<std::string> with_strict(std::vector<std::string> args) {
    args.push_back("--strict");
    return args;
}

// Each component is 250 letters, within the 255-byte limit most Linux file systems put on one
// name, so the file can be created even though the whole relative name is longer than the tool
// accepts.
std::string long_name() {
    std::string rel;
    // c runs over 'a' to 'e': five components, with a '/' before each one after the first.
    for (char c = 'a'; c < 'f'; ++c) rel += (rel.empty() ? "" : "/") + std::string(250, c);
    return rel;  // 5 x 250 + 4 separators = 1254 units
}

class BlockRefusal : public ::testing::TestWithParam<Refusal> {};

// Each case runs twice: once into an empty out/, then, where possible, with an earlier block
// already at the output path, so a failure must neither create, replace nor change that file.
TEST_P(BlockRefusal, OneLineExitOneNoOutputAndExistingOutputUntouched) {
    const Refusal& c = GetParam();
    TempDir dir;
    // out/ exists before setup, so even cases whose output never gets there have a folder to
    // snapshot and compare.
    make_dirs(dir / "out");
    c.setup(dir);
    std::vector<std::string> args = {"block"};
    for (const std::string& a : c.args) args.push_back(expand(a, dir.path()));
    std::string output;
    // i + 1 < size never reads past the last argument; the last --output wins, and output stays
    // empty if there is none.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--output") output = args[i + 1];
    }
    std::string expected = "tarvos-onefile: " + expand(c.message, dir.path()) + "\n";

    // True only where setup itself put something at the output path (OutputIsAFolder); the check
    // at 209 then expects it to still be there.
    bool output_existed = exists(output);  // only when the case is about an existing output
    // Snapshot of out/ before the run; any extra name afterwards is a temporary the packer left
    // behind.
    std::vector<std::string> out_before = names_in(dir / "out");

    RunResult fresh = run_packer(args, c.options);
    // A run ended by a signal has no exit code to check, so the remaining expectations would be
    // meaningless; stop here.
    ASSERT_TRUE(fresh.exited) << "killed by a signal";
    EXPECT_EQ(fresh.exit_code, 1);
    EXPECT_EQ(fresh.err, expected);
    // Checked separately from the exact match so a failure shows clearly when the message spans
    // more than one line.
    EXPECT_EQ(line_count(fresh.err), 1u);
    EXPECT_EQ(fresh.out, "");
    // The output must exist afterwards exactly when it existed before; a refused run creates
    // nothing at that path.
    EXPECT_EQ(exists(output), output_existed) << "output written on failure";
    EXPECT_EQ(names_in(dir / "out"), out_before) << "temporary file left behind";

    // The same failure with a block from an earlier run in place.
    if (output.rfind(dir / "out/", 0) != 0 || output_existed) return;
    // The second run is made only for outputs under out/ that did not exist before; outputs
    // elsewhere are skipped because filling those folders would change what the case tests.
    write_file(output, "block of an earlier run");
    RunResult again = run_packer(args, c.options);
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.err, expected);
    EXPECT_EQ(read_file(output), "block of an earlier run") << "existing output changed by a failed run";
    // out/ must hold only the earlier block: no temporary beside it and no second file.
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"app.block"});
}

// Googletest calls this to print a parameter in failure messages, so a failure shows the case
// label instead of a raw byte dump of the struct.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.label; }

std::vector<Refusal> refusals() {
    RunOptions as_nobody;
    // Mode bits do not stop root from reading, so a test running as root runs the permission cases
    // as another user, for whom the chmod calls take effect.
    as_nobody.run_as_uid = geteuid() == 0 ? kNobody : 0;  // root reads anything; an ordinary user does not
    RunOptions tiny_files;
    // 64 * 1024 = 65536 bytes. WriteFailsPartWay packs 2,000,000 bytes of generated noise, far
    // more than this limit, and expects the write of the block to hit it.
    tiny_files.max_file_size = 64 * 1024;
    // Gives every user access to the temporary folder and out/, so a case run as another user can
    // reach the application folder and the output path. Only the mode bits that setup then removes
    // make the run fail.
    auto open_to_all = [](const TempDir& dir) {
        chmod(dir.path().c_str(), 0777);
        chmod((dir / "out").c_str(), 0777);
    };
    return {
        // The application folder.
        {"FolderMissing", [](const TempDir&) {}, kStandardArgs,
         "@/app: cannot open application folder: No such file or directory"},
        {"FolderIsAFile", [](const TempDir& d) { write_file(d / "app", "a file"); }, kStandardArgs,
         "@/app: application folder is not a folder"},
        {"FolderWithoutFiles", [](const TempDir& d) { make_dirs(d / "app/empty/deeper"); }, kStandardArgs,
         "@/app: application folder has no regular file to pack"},
        // The main module.
        {"MainMissing", [](const TempDir& d) { write_file(d / "app/other.exe", "x"); }, kStandardArgs,
         "@/app/app.exe: main module does not exist"},
        {"MainIsAFolder", [](const TempDir& d) { app_with(d, {"bin/tool.exe"}); }, with_main("bin"),
         "@/app/bin: main module is not a regular file"},
        {"MainEscapesWithDotDot",
         [](const TempDir& d) {
             // sub does not need to exist: app/sub/../../outside.exe resolves to @/outside.exe,
             // one level above the application folder, and that file exists, so only the escape
             // can cause the refusal.
             app_with(d, {});
             write_file(d / "outside.exe", "x");
         },
         with_main("sub/../../outside.exe"),
         "sub/../../outside.exe: main module path leads outside the application folder; --main is relative to "
         "APP_DIR (@/app)"},
        // A main module that exists, beside APP_DIR rather than in it: the line says where --main
        // is taken from, APP_DIR shown as typed (its trailing slash kept).
        {"MainRelativeToTheCurrentFolder",
         [](const TempDir& d) {
             // x.dll sits at @/bin, which ../bin/x.dll reaches from @/app/. The file exists, so
             // the refusal comes from the path leaving APP_DIR, and the message repeats APP_DIR
             // with the trailing slash as typed.
             app_with(d, {});
             write_file(d / "bin/x.dll", "x");
         },
         {"@/app/", "--main", "../bin/x.dll", "--output", "@/out/app.block"},
         "../bin/x.dll: main module path leads outside the application folder; --main is relative to APP_DIR "
         "(@/app/)"},
        {"MainAbsolute", [](const TempDir& d) { app_with(d, {}); }, with_main("@/app/app.exe"),
         "@/app/app.exe: main module must be given relative to the application folder, not as an absolute path"},
        {"MainWithDrive", [](const TempDir& d) { app_with(d, {}); }, with_main("C:app.exe"),
         "C:app.exe: main module path must not contain ':' (no drive letter or stream)"},
        // The main module, as the launcher will load and enter it.
        {"MainIsText", [](const TempDir& d) { write_file(d / "app/app.exe", "just text\n"); }, kStandardArgs,
         "@/app/app.exe: main module is not a DLL: not a Windows program or library (no PE header)"},
        {"MainIsMzWithoutPe", [](const TempDir& d) { write_file(d / "app/app.exe", "MZ" + std::string(200, '\0')); },
         kStandardArgs, "@/app/app.exe: main module is not a DLL: not a Windows program or library (no PE header)"},
        // A program is started as it is, when the system can start it beside the launcher.
        {"MainIsAProgramForArm64", [](const TempDir& d) { write_dll(d / "app/app.exe", {0xaa64, true, false}); },
         kStandardArgs, "@/app/app.exe: main module is a program for ARM64; the launcher starts programs for x86-64 or x86"},
        {"MainIsA32BitHeaderForX8664", [](const TempDir& d) { write_dll(d / "app/app.exe", {0x8664, false, false}); },
         kStandardArgs, "@/app/app.exe: main module is a program for x86-64; the launcher starts programs for x86-64 or x86"},
        {"MainIsANativeProgram", [](const TempDir& d) { write_dll(d / "app/app.exe", {0x8664, true, false, 1}); },
         kStandardArgs,
         "@/app/app.exe: main module is a program for subsystem 1, neither a program with windows (2) nor a console program (3)"},
        {"MainIs32Bit", [](const TempDir& d) { write_dll(d / "app/app.exe", {0x14c, false}); }, kStandardArgs,
         "@/app/app.exe: main module is a 32-bit DLL; the launcher loads only 64-bit x86-64 DLLs"},
        {"MainIsForArm64", [](const TempDir& d) { write_dll(d / "app/app.exe", {0xaa64}); }, kStandardArgs,
         "@/app/app.exe: main module is a DLL for ARM64, not x86-64"},
        {"MainExportsNothing",
         [](const TempDir& d) {
             // Starts from the default shape and empties only the export list, so the missing
             // run_code export is the sole defect.
             DllShape shape;
             shape.exports = {};
             write_dll(d / "app/app.exe", shape);
         },
         kStandardArgs, "@/app/app.exe: main module exports no run_code; declare and export it with tarvos_onefile.h"},
        {"MainExportsOtherNames",
         [](const TempDir& d) {
             DllShape shape;
             // Names that are close to run_code but differ in case, prefix or suffix; the expected
             // message shows that only the exact name counts.
             shape.exports = {"run", "Run_Code", "run_code_v2", "_run_code"};
             write_dll(d / "app/app.exe", shape);
         },
         kStandardArgs, "@/app/app.exe: main module exports no run_code; declare and export it with tarvos_onefile.h"},
        {"MainExportsTheGccCxxName", [](const TempDir& d) { copy_fixture("cxx_main.dll", d / "app/app.exe"); },
         kStandardArgs,
         "@/app/app.exe: main module exports no run_code, only the C++ name _Z8run_codeiPPwPKw; declare it extern "
         "\"C\" (tarvos_onefile.h does)"},
        {"MainExportTableOutsideTheFile",
         [](const TempDir& d) {
             // Overwrites the 32-bit value at the export directory's offset in a default DLL so
             // that, as the expected message says, the table is placed outside the file.
             std::string dll = make_dll();
             put32(dll, dll_directory_offset({}, 0), 0x7000);
             write_file(d / "app/app.exe", dll);
         },
         kStandardArgs, "@/app/app.exe: main module is a damaged PE file: export table lies outside the file"},
        {"MainSectionTableCut",
         [](const TempDir& d) {
             std::string dll = make_dll();
             // The header claims 60000 sections, far more than the file holds, so the section
             // table would run past its end.
             put16(dll, kDllNumberOfSections, 60000);
             write_file(d / "app/app.exe", dll);
         },
         kStandardArgs, "@/app/app.exe: main module is a damaged PE file: section table runs past the end of the file"},
        // Imports that are neither in the folder nor system libraries, refused with --strict.
        {"StrictImportMissing", [](const TempDir& d) { copy_fixture("uses_helper.dll", d / "app/app.exe"); },
         with_strict(kStandardArgs),
         "@/app/app.exe: imports helper.dll, which is neither in the application folder nor a Windows system "
         "library (refused because of --strict)"},
        {"StrictImportOfAPluginMissing",
         [](const TempDir& d) {
             // The plugin sits in a subfolder and imports three libraries; the message names only
             // the middle one, so the other two count as Windows system libraries and pass.
             app_with(d, {});
             DllShape plugin;
             plugin.exports = {"plugin_entry"};
             plugin.imports = {"KERNEL32.dll", "Qt5Core.dll", "USER32.dll"};
             write_dll(d / "app/plugins/p.dll", plugin);
         },
         with_strict(kStandardArgs),
         "@/app/plugins/p.dll: imports Qt5Core.dll, which is neither in the application folder nor a Windows system "
         "library (refused because of --strict)"},
        {"StrictDelayLoadedImportMissing",
         [](const TempDir& d) {
             // Only a delay-loaded import is missing; the message marks it "(delay-loaded)" to
             // tell it apart from an ordinary import.
             DllShape shape;
             shape.delay_imports = {"late.dll"};
             write_dll(d / "app/app.exe", shape);
         },
         with_strict(kStandardArgs),
         "@/app/app.exe: imports late.dll (delay-loaded), which is neither in the application folder nor a Windows "
         "system library (refused because of --strict)"},
        // Names.
        {"NameNotUtf8", [](const TempDir& d) { app_with(d, {"bad\xff.dll"}); }, kStandardArgs,
         "@/app/bad\\xff.dll: file name is not valid UTF-8"},
        {"NameWithQuestionMark", [](const TempDir& d) { app_with(d, {"what?.txt"}); }, kStandardArgs,
         "@/app/what?.txt: \"what?.txt\" contains '?', which Windows does not allow in a file name"},
        {"NameWithNewline", [](const TempDir& d) { app_with(d, {"two\nlines.txt"}); }, kStandardArgs,
         "@/app/two\\x0alines.txt: \"two\\x0alines.txt\" contains a control character (0x0A), which Windows does "
         "not allow in a file name"},
        {"NameWithBackslash", [](const TempDir& d) { app_with(d, {"dir\\file.txt"}); }, kStandardArgs,
         "@/app/dir\\\\file.txt: \"dir\\\\file.txt\" contains a backslash, which Windows does not allow in a file "
         "name"},
        {"FolderEndingInDot", [](const TempDir& d) { app_with(d, {"dir./x.txt"}); }, kStandardArgs,
         "@/app/dir./x.txt: \"dir.\" ends in a dot, which Windows drops from a file name"},
        {"NameEndingInSpace", [](const TempDir& d) { app_with(d, {"x.txt "}); }, kStandardArgs,
         "@/app/x.txt : \"x.txt \" ends in a space, which Windows drops from a file name"},
        {"DeviceName", [](const TempDir& d) { app_with(d, {"logs/nul.txt"}); }, kStandardArgs,
         "@/app/logs/nul.txt: \"nul.txt\" is a reserved device name on Windows"},
        {"NameTooLong", [](const TempDir& d) { app_with(d, {long_name()}); }, kStandardArgs,
         "@/app/" + long_name() + ": name is 1254 UTF-16 units long; at most 1023 fit"},
        {"NamesDifferingInCase", [](const TempDir& d) { app_with(d, {"Readme.txt", "README.TXT"}); }, kStandardArgs,
         "@/app/Readme.txt: differs only in letter case from \"README.TXT\"; Windows would take them for the same "
         "name"},
        {"FoldersDifferingInCase", [](const TempDir& d) { app_with(d, {u8"Données/a", u8"données/b"}); },
         kStandardArgs,
         u8"@/app/données/b: folder \"données\" differs only in letter case from folder \"Données\"; Windows "
         u8"would take them for the same name"},
        // Links and special files.
        {"DanglingLink",
         [](const TempDir& d) {
             app_with(d, {});
             // The link target is relative and names a file that is never created, so the link
             // dangles.
             symlink("missing.dll", (d / "app/link.dll").c_str());
         },
         kStandardArgs, "@/app/link.dll: symbolic link points to nothing (dangling link)"},
        {"LinkBackToAnAncestor",
         [](const TempDir& d) {
             app_with(d, {"sub/x.txt"});
             // ".." from app/sub leads back to app itself, so following links while walking the
             // folder would loop.
             symlink("..", (d / "app/sub/up").c_str());
         },
         kStandardArgs, "@/app/sub/up: symbolic link loop: leads back to the folder @/app"},
        {"LinkToItself",
         [](const TempDir& d) {
             app_with(d, {});
             // The link names itself, so resolving it never ends in a file.
             symlink("self", (d / "app/self").c_str());
         },
         kStandardArgs, "@/app/self: symbolic link loop"},
        {"Fifo",
         [](const TempDir& d) {
             app_with(d, {});
             // A named pipe in the folder; opening it for reading could block, and the packer
             // refuses it by type instead.
             mkfifo((d / "app/pipe").c_str(), 0644);
         },
         kStandardArgs, "@/app/pipe: is a named pipe (fifo)"},
        {"Socket",
         [](const TempDir& d) {
             app_with(d, {});
             // Binding a Unix socket creates a socket file at the path. The address is
             // zero-initialised and at most sizeof sun_path - 1 bytes are copied, so the path
             // stays zero-terminated. The results of socket and bind are not checked.
             int s = socket(AF_UNIX, SOCK_STREAM, 0);
             struct sockaddr_un address = {};
             address.sun_family = AF_UNIX;
             std::string path = d / "app/sock";
             path.copy(address.sun_path, sizeof address.sun_path - 1);
             bind(s, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
             close(s);
         },
         kStandardArgs, "@/app/sock: is a socket"},
        // Permissions and the output.
        {"UnreadableFile",
         [open_to_all](const TempDir& d) {
             // Mode 0 on one file; run as another user, reading it fails with EACCES and the case
             // expects "Permission denied".
             app_with(d, {"secret.dll"});
             chmod((d / "app/secret.dll").c_str(), 0);
             open_to_all(d);
         },
         kStandardArgs, "@/app/secret.dll: cannot read: Permission denied", as_nobody},
        {"UnreadableFolder",
         [open_to_all](const TempDir& d) {
             // Mode 0 on a folder stops the other user from listing it, so the error names the
             // folder and not the file inside.
             app_with(d, {"locked/inner.dll"});
             chmod((d / "app/locked").c_str(), 0);
             open_to_all(d);
         },
         kStandardArgs, "@/app/locked: cannot open folder: Permission denied", as_nobody},
        // A missing output folder is made, with those above it, unless something is in the way
        // (outside out/, which the second run of each case would fill).
        {"OutputFolderBelowAFile",
         [](const TempDir& d) {
             // elsewhere/file is a regular file, so creating elsewhere/file/nowhere fails with
             // ENOTDIR, and the message names that first folder that cannot be made.
             app_with(d, {});
             write_file(d / "elsewhere/file", "a file, not a folder");
         },
         {"@/app", "--main", "app.exe", "--output", "@/elsewhere/file/nowhere/app.block"},
         "@/elsewhere/file/nowhere: cannot create the output's folder: Not a directory"},
        {"OutputFolderAtADanglingLink",
         [](const TempDir& d) {
             app_with(d, {});
             make_dirs(d / "elsewhere");
             // elsewhere/new is an absolute link to @/gone, which does not exist; mkdir at a
             // dangling link fails with EEXIST, the "File exists" the case expects.
             symlink((d / "gone").c_str(), (d / "elsewhere/new").c_str());
         },
         {"@/app", "--main", "app.exe", "--output", "@/elsewhere/new/app.block"},
         "@/elsewhere/new: cannot create the output's folder: File exists"},
        {"OutputFolderNotCreatable",
         [open_to_all](const TempDir& d) {
             app_with(d, {});
             make_dirs(d / "locked");
             open_to_all(d);
             // open_to_all runs first and then locked is set to 0555, so the other user can enter
             // it but cannot create in it. The message names @/locked/new, the first missing
             // level, not the deeper one.
             chmod((d / "locked").c_str(), 0555);
         },
         {"@/app", "--main", "app.exe", "--output", "@/locked/new/deeper/app.block"},
         "@/locked/new: cannot create the output's folder: Permission denied", as_nobody},
        {"OutputFolderNotWritable",
         [open_to_all](const TempDir& d) {
             app_with(d, {});
             open_to_all(d);
             // out/ itself is read-only for the other user, so the file or temporary for the
             // output cannot be created inside it.
             chmod((d / "out").c_str(), 0555);
         },
         kStandardArgs, "@/out/app.block: cannot create output in @/out: Permission denied", as_nobody},
        {"OutputIsAFolder",
         [](const TempDir& d) {
             app_with(d, {});
             // A folder at the output path counts as an existing output, so the test skips its
             // second run and checks that the folder is still there.
             make_dirs(d / "out/app.block");
         },
         kStandardArgs, "@/out/app.block: output is a folder"},
        // A write that fails part way (here a file size limit; a full disk takes the same path).
        {"WriteFailsPartWay",
         [](const TempDir& d) {
             app_with(d, {});
             std::string noise;
             uint32_t x = 12345;
             // A 32-bit linear congruential generator, wrapping modulo 2^32, seeded with 12345.
             // Only the top byte of each step is kept, because the low bits of such a generator
             // repeat with short periods. This gives 2,000,000 bytes with little for compression
             // to remove.
             for (int i = 0; i < 2'000'000; ++i) {
                 x = x * 1103515245u + 12345u;
                 noise.push_back(static_cast<char>(x >> 24));
             }
             write_file(d / "app/noise.bin", noise);
         },
         kStandardArgs, "@/out/app.block: cannot write: File too large", tiny_files},
    };
}

// Test names come from the labels, so each label must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BlockRefusal, ::testing::ValuesIn(refusals()),
                         [](const auto& info) { return std::string(info.param.label); });

// Mistakes in the command line: the problem, a pointer to --help, exit 1, nothing written.
struct UsageCase {
    const char* label;
    std::vector<std::string> args;
    // Compared after expand(), so '@' stands for the temporary folder here too.
    std::string first_line;  // after "tarvos-onefile: "
    std::string help_for;    // the command whose help the hint names, "" for the whole help
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.label; }

class UsageMistake : public ::testing::TestWithParam<UsageCase> {};

// Each mistake must be reported on two lines: the problem, then a hint naming the right --help.
TEST_P(UsageMistake, ErrorAndHintExitOneNoOutput) {
    const UsageCase& c = GetParam();
    TempDir dir;
    // The main module is plain text, so a run that got past the command line would fail with a
    // different message; the expected line shows the mistake was caught first.
    write_file(dir / "app/app.exe", "main");
    make_dirs(dir / "out");
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a, dir.path()));
    RunResult r = run_packer(args);
    EXPECT_EQ(r.exit_code, 1);
    // "--help" for mistakes outside any command, "block --help" and similar for mistakes inside
    // one.
    std::string help = c.help_for.empty() ? "--help" : c.help_for + " --help";
    EXPECT_EQ(r.err, "tarvos-onefile: " + expand(c.first_line, dir.path()) + "\nTry 'tarvos-onefile " + help +
                         "' for usage.\n");
    EXPECT_EQ(r.out, "");
    // Nothing at all may appear in out/, not even a temporary file.
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{});
}

// Range errors start with the option and the value as typed, without the command name;
// "--level=23" is reported as "--level 23", the same form as for the separate-value spelling.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageMistake,
    ::testing::Values(
        UsageCase{"UnknownCommand", {"pack", "@/app"}, "unknown command 'pack'", ""},
        UsageCase{"UnknownTopLevelOption", {"--verbose"}, "unknown option '--verbose'", ""},
        UsageCase{"MissingAppDir", {"block", "--main", "app.exe", "--output", "@/out/b"}, "block: missing APP_DIR",
                  "block"},
        UsageCase{"MissingMain", {"block", "@/app", "--output", "@/out/b"}, "block: missing --main REL", "block"},
        UsageCase{"MissingOutput", {"block", "@/app", "--main", "app.exe"}, "block: missing --output BLOCK", "block"},
        UsageCase{"MissingValue", {"block", "@/app", "--output", "@/out/b", "--main"}, "block: option --main needs a value",
                  "block"},
        UsageCase{"UnknownOption", {"block", "@/app", "--main", "app.exe", "--output", "@/out/b", "--fast"},
                  "block: unknown option '--fast'", "block"},
        UsageCase{"ExtraArgument", {"block", "@/app", "extra", "--main", "app.exe", "--output", "@/out/b"},
                  "block: unexpected argument 'extra'", "block"},
        UsageCase{"OptionTwice", {"block", "@/app", "--main", "a", "--main", "b", "--output", "@/out/b"},
                  "block: option --main given twice", "block"},
        UsageCase{"FlagWithValue", {"block", "@/app", "--main", "app.exe", "--output", "@/out/b", "--quiet=yes"},
                  "block: option --quiet takes no value", "block"},
        UsageCase{"LevelZero", {"block", "@/app", "--main", "app.exe", "--output", "@/out/b", "--level", "0"},
                  "--level 0: must be a whole number from 1 to 22", "block"},
        UsageCase{"LevelTooHigh", {"block", "@/app", "--main", "app.exe", "--output", "@/out/b", "--level=23"},
                  "--level 23: must be a whole number from 1 to 22", "block"},
        UsageCase{"LevelNotANumber", {"block", "@/app", "--main", "app.exe", "--output", "@/out/b", "--level", "9x"},
                  "--level 9x: must be a whole number from 1 to 22", "block"},
        UsageCase{"ThreadsZero", {"block", "@/app", "--main", "app.exe", "--output", "@/out/b", "--threads", "0"},
                  "--threads 0: must be a whole number from 1 to 256", "block"},
        UsageCase{"ListWithoutFile", {"list"}, "list: missing FILE", "list"},
        UsageCase{"StrictWithValue", {"build", "@/app", "--main", "app.exe", "--output", "@/out/b", "--strict=no"},
                  "build: option --strict takes no value", "build"},
        UsageCase{"QuietForEmbedTwice", {"embed", "@/app/app.exe", "--output", "@/out/b", "--quiet", "--quiet"},
                  "embed: option --quiet given twice", "embed"},
        UsageCase{"HelpForUnknownCommand", {"help", "pack"}, "help: unknown command 'pack'", ""},
        UsageCase{"HelpForTwoCommands", {"help", "block", "list"}, "help: unexpected argument 'list'", ""},
        UsageCase{"VersionIsNoCommandOption", {"block", "--version"}, "block: unknown option '--version'", "block"}),
    [](const auto& info) { return std::string(info.param.label); });

// Three spellings of help must print usage to standard output and exit with 0; the usage must
// mention the --level N option.
TEST(Help, UsageOnStandardOutputExitZero) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"-h"}, std::vector<std::string>{"help"}}) {
        RunResult r = run_packer(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("Usage: tarvos-onefile COMMAND", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--level N"), std::string::npos);
    }
    // With no arguments at all, the usage goes to standard error instead, with exit status 1 and
    // nothing on standard output.
    RunResult bare = run_packer({});
    EXPECT_EQ(bare.exit_code, 1);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err.rfind("Usage: tarvos-onefile COMMAND", 0), 0u) << bare.err;
}

}  // namespace

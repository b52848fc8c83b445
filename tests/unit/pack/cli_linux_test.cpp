// build, embed, list and info with --target linux-x86_64, run as a user runs the packer, with
// the real Linux stub of this build and real libraries and programs compiled by gcc
// (fixtures/linux): the outputs are started here and say what the launcher passed them.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "pack/elf/linux_output.h"
#include "pack/error.h"
#include "pack/exe/extract_dir_setting.h"
#include "tests/unit/pack/support.h"

using namespace packtest;

namespace {

// Reads a fixture from fixtures/linux, where the gcc-built libraries and programs are.
std::string linux_fixture(const std::string& name) { return read_file(fixture("linux/" + name)); }

// The settings an output at PATH carries in its payload segment: the bytes, empty for none.
std::string settings_of(const std::string& path) {
    // linux_payload locates the payload segment of the ELF output. settings points into BYTES, so
    // the string copy is made while BYTES is still alive.
    std::string bytes = read_file(path);
    pack::elf::LinuxPayload payload =
        pack::elf::linux_payload(pack::ByteView{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, path);
    return std::string(reinterpret_cast<const char*>(payload.settings.data), payload.settings.size);
}

// The highest "GLIBC_X.Y" version objdump -T lists for the ELF file PATH.
std::string highest_glibc(const std::string& path) {
    RunResult objdump = run("/usr/bin/objdump", {"-T", path});
    EXPECT_EQ(objdump.exit_code, 0);
    std::string highest;
    // Scans every "(GLIBC_" in objdump's output. The version runs from just after the parenthesis
    // up to the next ')', so "(GLIBC_2.34)" yields GLIBC_2.34.
    for (size_t at = objdump.out.find("(GLIBC_"); at != std::string::npos; at = objdump.out.find("(GLIBC_", at + 1)) {
        std::string version = objdump.out.substr(at + 1, objdump.out.find(')', at) - at - 1);
        // strverscmp compares runs of digits as numbers, so GLIBC_2.34 ranks above GLIBC_2.4,
        // which plain strcmp would rank the other way.
        if (highest.empty() || strverscmp(version.c_str(), highest.c_str()) > 0) highest = version;
    }
    // A file without any GLIBC_ version fails the test instead of comparing against an empty
    // string.
    EXPECT_FALSE(highest.empty()) << path;
    return highest;
}

// A share folder holding the real Linux stub (and nothing for Windows), named by
// TARVOS_ONEFILE_SHARE for the packer runs of one test.
class LinuxTarget : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the Linux stub is put in share, so these tests offer no Windows stub.
        write_file(dir_ / "share/launcher-linux-x86_64", read_file(LINUX_STUB));
        setenv("TARVOS_ONEFILE_SHARE", (dir_ / "share").c_str(), 1);
    }
    void TearDown() override { unsetenv("TARVOS_ONEFILE_SHARE"); }

    void add(const std::string& rel, const std::string& fixture_name) {
        write_file(dir_ / ("app/" + rel), linux_fixture(fixture_name));
    }

    // Every build writes out/app with --target linux-x86_64. EXTRA is appended after the fixed
    // arguments.
    RunResult build(const std::string& main, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"build", dir_ / "app", "--main", main, "--output", dir_ / "out/app",
                                         "--target", "linux-x86_64"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_packer(args);
    }

    // The output, started with ARGS.
    RunResult start(const std::vector<std::string>& args) {
        return run(dir_ / "out/app", args);
    }

    TempDir dir_;
};

TEST_F(LinuxTarget, LibraryMainModuleIsLoadedAndEnteredWithEveryArgument) {
    add("libmain.so", "libmain.so");
    write_file(dir_ / "app/data/notes.txt", sample_bytes(100'000, 1));
    // umask 022 makes the expected mode 0755 (0777 & ~022). The old mask is restored right after,
    // so the rest of the process keeps its own.
    mode_t old_mask = umask(022);
    RunResult packed = build("libmain.so");
    umask(old_mask);
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    // Without --quiet, stderr holds exactly one line, the summary.
    EXPECT_EQ(line_count(packed.err), 1u) << packed.err;
    EXPECT_EQ(packed.err.rfind("tarvos-onefile: wrote " + dir_ / "out/app" + " (", 0), 0u) << packed.err;

    struct stat info;
    ASSERT_EQ(stat((dir_ / "out/app").c_str(), &info), 0);
    // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
    // sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    // An empty string means the payload carries no settings.
    EXPECT_EQ(settings_of(dir_ / "out/app"), "") << "no option needs settings";

    // The empty argument between two others shows that none is dropped or merged.
    RunResult ran = start({"one", "", "two words"});
    EXPECT_TRUE(ran.exited);
    // exited tells that the process ended normally rather than by a signal. The library output is
    // expected to end with code 7, a program output with 5.
    EXPECT_EQ(ran.exit_code, 7) << ran.err;
    // The launcher passes its own argv[0] and every argument, empty ones too.
    std::string main_line = ran.out.substr(0, ran.out.find('\n'));
    EXPECT_EQ(main_line.rfind("library main=/", 0), 0u) << ran.out;
    // "/libmain.so" is 11 characters: the path must end with the unpacked library's name.
    EXPECT_EQ(main_line.substr(main_line.size() - 11), "/libmain.so") << ran.out;
    // After the first line comes one line per argument, each between angle brackets so that empty
    // ones stay visible.
    EXPECT_EQ(ran.out.substr(main_line.size() + 1),
              "arg[0]=<" + dir_ / "out/app" + ">\narg[1]=<one>\narg[2]=<>\narg[3]=<two words>\n");
    EXPECT_EQ(ran.err, "");
}

TEST_F(LinuxTarget, OutputPermissionsFollowTheUmask) {
    add("libmain.so", "libmain.so");
    // A mask of 077 leaves only the owner's bits: 0777 & ~077 = 0700.
    mode_t old_mask = umask(077);
    RunResult packed = build("libmain.so", {"--quiet"});
    umask(old_mask);
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    struct stat info;
    ASSERT_EQ(stat((dir_ / "out/app").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(LinuxTarget, ProgramMainModuleIsStartedAsItIsAndInfoSaysSo) {
    add("bin/main_program", "main_program");
    add("libmain.so", "libmain.so");
    // --start-in app is what gives this output settings, unlike the library build above.
    RunResult packed = build("bin/main_program", {"--start-in", "app"});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    std::string settings = settings_of(dir_ / "out/app");
    // Decodes the settings bytes into the extract-dir spec and the option words.
    pack::exe::StoredSettings stored = pack::exe::stored_settings(
        reinterpret_cast<const uint8_t*>(settings.data()), settings.size(), "settings");
    EXPECT_EQ(stored.spec, "{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}") << "the one spec the Linux launcher takes";
    // The option words: a program main module, started in the app folder.
    EXPECT_EQ(stored.options, "program start-in-app");
    RunResult ran = start({"x", ""});
    EXPECT_EQ(ran.exit_code, 5) << ran.err;
    // The program prints "program" first, then its arguments. arg[0] is an absolute path that ends
    // in bin/main_program inside the unpacked folder.
    ASSERT_EQ(ran.out.rfind("program\narg[0]=</", 0), 0u) << ran.out;
    EXPECT_NE(ran.out.find("/bin/main_program>\narg[1]=<x>\narg[2]=<>\n"), std::string::npos) << ran.out;

    RunResult info = run_packer({"info", dir_ / "out/app"});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("target: linux-x86_64\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("main module: a program, started as it is\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("start in: the application's folder\n"), std::string::npos) << info.out;
    // Two entries: the program and libmain.so.
    EXPECT_NE(info.out.find("entries: 2\n"), std::string::npos) << info.out;

    RunResult list = run_packer({"list", dir_ / "out/app"});
    ASSERT_EQ(list.exit_code, 0) << list.err;
    // Payload names use a backslash to separate folders, so bin/main_program is listed as
    // bin\main_program.
    EXPECT_EQ(list.out, std::to_string(read_file(dir_ / "app/bin/main_program").size()) +
                            "\tbin\\main_program\tmain program\n" +
                            std::to_string(read_file(dir_ / "app/libmain.so").size()) + "\tlibmain.so\n");
}

TEST_F(LinuxTarget, InfoOfALibraryOutputNamesTargetKindGlibcAndPayload) {
    add("libmain.so", "libmain.so");
    write_file(dir_ / "app/readme.txt", "hello\n");
    ASSERT_EQ(build("libmain.so", {"--quiet"}).exit_code, 0);
    RunResult info = run_packer({"info", dir_ / "out/app"});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    std::vector<std::string> lines;
    // Splits stdout into lines at each newline.
    for (size_t at = 0; at < info.out.size();) {
        size_t end = info.out.find('\n', at);
        lines.push_back(info.out.substr(at, end - at));
        at = end + 1;
    }
    // Exactly seven lines, in this order; an added line would shift the indexes below.
    ASSERT_EQ(lines.size(), 7u) << info.out;
    EXPECT_EQ(lines[0], "target: linux-x86_64");
    EXPECT_EQ(lines[1], "main module: a shared library, loaded and entered at run_code");
    // What each needs, read independently with objdump: the stub's versions (no newer than
    // its floor, which the Linux pack tests hold it to) and those of the fixture built here.
    EXPECT_EQ(lines[2], "stub needs: " + highest_glibc(LINUX_STUB));
    EXPECT_EQ(lines[3], "application needs: " + highest_glibc(fixture("linux/libmain.so")) + " (libmain.so)");
    // The figures on the payload line depend on compression, so only its start is checked.
    EXPECT_EQ(lines[4].rfind("payload: ", 0), 0u);
    EXPECT_EQ(lines[5], "entries: 2");
    EXPECT_EQ(lines[6], "extract dir: {TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM} (built-in, a fresh directory on every start)");
}

TEST_F(LinuxTarget, EmbedTakesABlockAsItIs) {
    add("bin/main_program", "main_program");
    // block takes --target too: the Linux checks, not the Windows ones, for a Linux folder.
    RunResult refused = run_packer({"block", dir_ / "app", "--main", "bin/main_program", "--output", dir_ / "app.block"});
    EXPECT_EQ(refused.exit_code, 1) << "a Linux program is no Windows main module";
    RunResult block = run_packer({"block", dir_ / "app", "--main", "bin/main_program", "--output", dir_ / "app.block",
                                  "--target", "linux-x86_64", "--quiet"});
    ASSERT_EQ(block.exit_code, 0) << block.err;
    // embed takes --target too. The block carries the main module's kind, so the output starts it
    // as a program.
    RunResult embedded =
        run_packer({"embed", dir_ / "app.block", "--output", dir_ / "out/app", "--target", "linux-x86_64", "--quiet"});
    ASSERT_EQ(embedded.exit_code, 0) << embedded.err;
    RunResult ran = start({"z"});
    // Exit code 5 is the program's code, as in the program test above.
    EXPECT_EQ(ran.exit_code, 5) << "started as a program: " << ran.err;
    EXPECT_NE(ran.out.find("arg[1]=<z>"), std::string::npos) << ran.out;
}

TEST_F(LinuxTarget, AnUnknownTargetIsAUsageError) {
    // "linux" alone is no target name; only the full names are accepted.
    RunResult r = run_packer({"build", dir_ / "app", "--main", "x", "--output", dir_ / "o", "--target", "linux"});
    EXPECT_EQ(r.exit_code, 1);
    // Only the first line is compared; whatever follows it is left open here.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "tarvos-onefile: --target 'linux': the targets are windows-x86_64 (the default) and linux-x86_64");
}

// An earlier Linux output packed into the folder it was made from is no part of the
// application: the next build leaves it out, as it does an earlier .exe.
TEST_F(LinuxTarget, AnEarlierOutputInTheFolderIsLeftOut) {
    add("libmain.so", "libmain.so");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The output is written into the application folder itself, so the second round finds the
        // first round's myapp there.
        RunResult r = run_packer({"build", dir_ / "app", "--main", "libmain.so", "--output", dir_ / "app/myapp",
                                  "--target", "linux-x86_64", "--quiet"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        RunResult listed = run_packer({"list", dir_ / "app/myapp"});
        // Both rounds list only libmain.so, so the earlier output is not packed.
        EXPECT_EQ(listed.out, std::to_string(read_file(dir_ / "app/libmain.so").size()) + "\tlibmain.so\n");
    }
}

// args are appended to a build of libmain.so; line is the refusal without its prefix.
struct OptionCase {
    std::vector<std::string> args;
    std::string line;  // after "tarvos-onefile: "
};

TEST_F(LinuxTarget, WindowsOnlyAndUnavailableOptionsAreRefusedBeforeAnythingIsRead) {
    // The shared tail of the refusals for every option that only shapes a Windows executable.
    const std::string windows_only = " applies to Windows executables only; leave it out with --target linux-x86_64";
    const std::vector<OptionCase> cases = {
        {{"--icon", "x.ico"}, "--icon" + windows_only},
        {{"--console"}, "--console" + windows_only},
        {{"--gui"}, "--gui" + windows_only},
        {{"--icon-name", "APP"}, "--icon-name" + windows_only},
        {{"--file-version", "1.2.3.4"}, "--file-version" + windows_only},
        {{"--product-version", "1.2.3.4"}, "--product-version" + windows_only},
        {{"--company", "Us"}, "--company" + windows_only},
        {{"--original-filename", "a.exe"}, "--original-filename" + windows_only},
        {{"--manifest", "m.xml"}, "--manifest" + windows_only},
        {{"--uac-admin"}, "--uac-admin" + windows_only},
        {{"--utf8"}, "--utf8" + windows_only},
        {{"--failure-dialog"}, "--failure-dialog" + windows_only},
        {{"--sign-command", "sign {}"},
         "--sign-command: signatures are Authenticode signatures of Windows programs, which a Linux executable does "
         "not carry; leave it out with --target linux-x86_64"},
        {{"--require-signed"},
         "--require-signed: signatures are Authenticode signatures of Windows programs, which a Linux executable "
         "does not carry; leave it out with --target linux-x86_64"},
        {{"--allow-shared-extract-dir"},
         "--allow-shared-extract-dir: the Linux launcher unpacks only below {TEMP}, {HOME}, {CACHE_DIR} or "
         "{PROGRAM_DIR}; leave it out with --target linux-x86_64"},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // The folder does not exist: the option is refused before the folder is looked at.
        RunResult r = build("libmain.so", c.args);
        EXPECT_EQ(r.exit_code, 1);
        // A usage error adds a pointer to the command's help.
        EXPECT_EQ(r.err, "tarvos-onefile: " + c.line + "\nTry 'tarvos-onefile build --help' for usage.\n");
        // The two signing options are checked with build only. The rest are checked again with
        // embed, whose none.block does not exist either.
        if (c.args[0] == "--sign-command" || c.args[0] == "--require-signed") continue;
        std::vector<std::string> embed = {"embed", dir_ / "none.block", "--output", dir_ / "out/app", "--target",
                                          "linux-x86_64"};
        embed.insert(embed.end(), c.args.begin(), c.args.end());
        r = run_packer(embed);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "tarvos-onefile: " + c.line + "\nTry 'tarvos-onefile embed --help' for usage.\n");
    }
    // No run created the out folder.
    EXPECT_FALSE(exists(dir_ / "out"));
}

// Names Windows refuses are fine on Linux; what the Linux launcher cannot write is not.
TEST_F(LinuxTarget, NameRulesAreTheLinuxLaunchersOwn) {
    add("libmain.so", "libmain.so");
    // Device names, a trailing dot, a colon, a question mark and two names that differ only in
    // case all pack for Linux.
    for (const char* name : {"CON", "aux.txt", "trailing.", "Readme", "README", "a:b", "what?"}) {
        write_file(dir_ / ("app/" + std::string(name)), name);
    }
    RunResult ok = build("libmain.so", {"--quiet"});
    EXPECT_EQ(ok.exit_code, 0) << ok.err;
    // Nor for the main module's name: a colon names no drive on Linux.
    add("lib:main.so", "libmain.so");
    RunResult colon = run_packer({"build", dir_ / "app", "--main", "lib:main.so", "--output", dir_ / "out/colon",
                                  "--target", "linux-x86_64", "--quiet"});
    EXPECT_EQ(colon.exit_code, 0) << colon.err;
    EXPECT_EQ(run(dir_ / "out/colon", {}).exit_code, 7);
    RunResult listed = run_packer({"list", dir_ / "out/app"});
    // list shows both Readme and README: case is kept, and neither name replaces the other.
    EXPECT_NE(listed.out.find("\ta:b\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\tREADME\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\tReadme\n"), std::string::npos) << listed.out;

    struct NameCase {
        std::string name;
        std::string problem;
    };
    // Two names the launcher cannot write: a backslash would read as a folder separator in the
    // payload, and \xff is not valid UTF-8.
    for (const NameCase& c : {NameCase{"back\\slash", "file name holds a backslash, which separates folders in the payload"},
                              NameCase{"bad\xff.txt", "file name is not valid UTF-8, which the Linux launcher writes names in"}}) {
        SCOPED_TRACE(c.problem);
        // Each case gets a fresh folder, so one bad file cannot mask the other.
        TempDir app;
        write_file(app / "libmain.so", linux_fixture("libmain.so"));
        write_file(app / c.name, "x");
        RunResult r = run_packer({"build", app.path(), "--main", "libmain.so", "--output", dir_ / "out/bad",
                                  "--target", "linux-x86_64"});
        EXPECT_EQ(r.exit_code, 1);
        // The path is compared in the form pack::printable gives it, the form the packer's message
        // uses.
        EXPECT_EQ(r.err, "tarvos-onefile: " + pack::printable(app / c.name) + ": " + c.problem + "\n");
        EXPECT_FALSE(exists(dir_ / "out/bad"));
    }
}

// The pack-time checks, one row each: what the folder holds, the main module, the warnings and
// the refusal (with and without --strict).
struct CheckCase {
    // The label becomes the test name through the name generator below, so it must be a valid
    // identifier.
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;  // rel path, fixture name
    std::string main;
    std::vector<std::string> warnings;  // each after "tarvos-onefile: warning: @/app/"
    std::string refusal;                // after "tarvos-onefile: @/app/", "" if packed
    std::string strict_refusal;         // the same with --strict, "" if packed
};

// Lets gtest name a failing row by its label.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.label; }

// The Linux counterpart of the Windows tail, for a library found neither in the folder nor in the
// base set every glibc system has.
const char* const kNotOnSystem = ", which is neither in the application folder nor a library every glibc system has";

std::vector<CheckCase> check_cases() {
    // Rows cover a library found through $ORIGIN on the run path, one in the folder but off the
    // run path (a warning, refused with --strict) and one found nowhere. musl objects and main
    // modules without a C-linkage run_code are refused even without --strict. Static TLS draws a
    // warning only under a library main module.
    return {
        {"LibraryFoundThroughOrigin",
         {{"libmain.so", "libmain.so"}, {"libuses_origin.so", "libuses_origin.so"}, {"libhelper.so.1", "libhelper.so.1"}},
         "libmain.so", {}, "", ""},
        {"LibraryInASubfolderFoundThroughOriginSlashLib",
         {{"libmain.so", "libmain.so"}, {"libuses_lib.so", "libuses_lib.so"}, {"lib/libhelper.so.1", "libhelper.so.1"}},
         "libmain.so", {}, "", ""},
        {"LibraryInTheFolderButNotOnTheRunPath",
         {{"libmain.so", "libmain.so"}, {"libuses_norpath.so", "libuses_norpath.so"}, {"lib/libhelper.so.1", "libhelper.so.1"}},
         "libmain.so",
         {"libuses_norpath.so: needs libhelper.so.1, which is in the application folder (lib/libhelper.so.1) but not "
          "on its run path: link it with -Wl,-rpath,'$ORIGIN/lib'"},
         "",
         "libuses_norpath.so: needs libhelper.so.1, which is in the application folder (lib/libhelper.so.1) but not "
         "on its run path: link it with -Wl,-rpath,'$ORIGIN/lib' (refused because of --strict)"},
        {"OriginLeadsToTheWrongFolder",
         {{"libmain.so", "libmain.so"}, {"libuses_lib.so", "libuses_lib.so"}, {"libhelper.so.1", "libhelper.so.1"}},
         "libmain.so",
         {"libuses_lib.so: needs libhelper.so.1, which is in the application folder (libhelper.so.1) but not on its "
          "run path: link it with -Wl,-rpath,'$ORIGIN'"},
         "",
         "libuses_lib.so: needs libhelper.so.1, which is in the application folder (libhelper.so.1) but not on its "
         "run path: link it with -Wl,-rpath,'$ORIGIN' (refused because of --strict)"},
        {"LibraryNowhere",
         {{"bin/main_program", "main_program"}, {"lib/libneeds_nothere.so", "libneeds_nothere.so"}},
         "bin/main_program",
         {std::string("lib/libneeds_nothere.so: needs libnothere.so.3") + kNotOnSystem},
         "",
         std::string("lib/libneeds_nothere.so: needs libnothere.so.3") + kNotOnSystem + " (refused because of --strict)"},
        {"StaticTlsLibraryUnderALibraryMainModule",
         {{"libmain.so", "libmain.so"}, {"libstatic_tls.so", "libstatic_tls.so"}},
         "libmain.so",
         {"libstatic_tls.so: uses static TLS (DF_STATIC_TLS): loading it with dlopen may fail with \"cannot allocate "
          "memory in static TLS block\"; build it with -ftls-model=global-dynamic"},
         "", ""},
        {"StaticTlsLibraryUnderAProgramIsLoadedAtStart",
         {{"main_program", "main_program"}, {"libstatic_tls.so", "libstatic_tls.so"}}, "main_program", {}, "", ""},
        {"MuslObject",
         {{"libmain.so", "libmain.so"}, {"libmusl_user.so", "libmusl_user.so"}},
         "libmain.so", {},
         "libmusl_user.so: is linked against musl libc (needs libc.musl-x86_64.so.1); the Linux target runs glibc "
         "programs and libraries: build it against glibc",
         "libmusl_user.so: is linked against musl libc (needs libc.musl-x86_64.so.1); the Linux target runs glibc "
         "programs and libraries: build it against glibc"},
        {"MainLibraryWithoutEntry",
         {{"libno_entry.so", "libno_entry.so"}}, "libno_entry.so", {},
         "libno_entry.so: main module exports no run_code; declare and export it with tarvos_onefile.h",
         "libno_entry.so: main module exports no run_code; declare and export it with tarvos_onefile.h"},
        {"MainLibraryWithOnlyTheCxxName",
         {{"libcxx_main.so", "libcxx_main.so"}}, "libcxx_main.so", {},
         "libcxx_main.so: main module exports no run_code, only the C++ name _Z8run_codeiPPcPKc; declare it extern "
         "\"C\" (tarvos_onefile.h does)",
         "libcxx_main.so: main module exports no run_code, only the C++ name _Z8run_codeiPPcPKc; declare it extern "
         "\"C\" (tarvos_onefile.h does)"},
    };
}

// Inherits LinuxTarget for its share folder and helpers, and WithParamInterface for the row.
class LinuxChecks : public LinuxTarget, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(LinuxChecks, WarnOrRefuse) {
    const CheckCase& c = GetParam();
    for (const auto& [rel, name] : c.files) add(rel, name);
    // Each row runs twice in the same folder, first plain, then with --strict.
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "--strict" : "without --strict");
        std::vector<std::string> extra = {"--quiet"};
        if (strict) extra.push_back("--strict");
        RunResult r = build(c.main, extra);
        const std::string& refusal = strict ? c.strict_refusal : c.refusal;
        std::string expected;
        // A refusal replaces the warnings, so only the refusal line is expected.
        if (refusal.empty()) {
            for (const std::string& line : c.warnings) expected += "tarvos-onefile: warning: " + dir_ / "app/" + line + "\n";
        } else {
            expected = "tarvos-onefile: " + dir_ / "app/" + refusal + "\n";
        }
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(r.exit_code, refusal.empty() ? 0 : 1);
        // An output exists exactly when nothing was refused.
        EXPECT_EQ(exists(dir_ / "out/app"), refusal.empty());
        // Removing the output lets the --strict round show whether it wrote a new one.
        if (exists(dir_ / "out/app")) unlink((dir_ / "out/app").c_str());
    }
}

// The label becomes the test name.
INSTANTIATE_TEST_SUITE_P(Rows, LinuxChecks, ::testing::ValuesIn(check_cases()),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.label; });

// A real ELF file with one identification byte or header field changed, as another machine's
// toolchain writes it.
std::string patched(std::string bytes, size_t at, std::string value) {
    // Overwrites value.size() bytes at AT. BYTES is taken by value, so the caller's copy stays
    // unchanged.
    bytes.replace(at, value.size(), value);
    return bytes;
}

TEST_F(LinuxTarget, ObjectsForAnotherMachineClassOrByteOrder) {
    // Offsets follow the ELF header: byte 4 is EI_CLASS (1 means 32-bit), byte 5 is EI_DATA (2
    // means big-endian), and bytes 18 and 19 are e_machine, here 0xb7, which the packer names
    // ARM64.
    const std::string lib = linux_fixture("libmain.so");
    struct Case {
        std::string bytes;
        std::string problem;
    } cases[] = {
        {patched(lib, 18, std::string("\xb7\x00", 2)), "is an ELF file for ARM64, not x86-64"},
        {patched(lib, 4, "\x01"), "is a 32-bit ELF file; the Linux target runs 64-bit x86-64 code"},
        {patched(lib, 5, "\x02"), "is a big-endian ELF file; the Linux target runs little-endian x86-64 code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        TempDir app;
        write_file(app / "libmain.so", c.bytes);
        // other.so gets the same bytes, so that the second build can show the same problem as a
        // warning once the main module is fixed.
        write_file(app / "other.so", c.bytes);
        RunResult r = run_packer({"build", app.path(), "--main", "libmain.so", "--output", dir_ / "out/app",
                                  "--target", "linux-x86_64"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "tarvos-onefile: " + app / "libmain.so" + ": main module " + c.problem + "\n");

        // Anywhere else in the folder, a warning: the application may carry files for other
        // machines on purpose.
        write_file(app / "libmain.so", lib);
        r = run_packer({"build", app.path(), "--main", "libmain.so", "--output", dir_ / "out/app", "--target",
                        "linux-x86_64", "--quiet"});
        EXPECT_EQ(r.exit_code, 0);
        // The warning repeats the problem and adds that the file cannot run on the target.
        EXPECT_EQ(r.err, "tarvos-onefile: warning: " + app / "other.so" + ": " + c.problem + "; it cannot run on the target\n");
    }
}

TEST_F(LinuxTarget, MainModulesThatAreNoLinuxModule) {
    // A PE main module, a shell script, an empty file and a relocatable object, each refused with
    // its own reason.
    write_file(dir_ / "app/main.dll", main_module_bytes());
    write_file(dir_ / "app/script.sh", "#!/bin/sh\necho hi\n");
    write_file(dir_ / "app/empty", "");
    write_file(dir_ / "app/module.o", read_file(fixture("linux/stand_in.o")));
    struct Case {
        const char* main;
        const char* problem;
    } cases[] = {
        {"main.dll", "main module is a Windows program or library; the Linux target needs an ELF file"},
        {"script.sh", "main module is not a Linux program or shared library (no ELF header)"},
        {"empty", "main module is not a Linux program or shared library (no ELF header)"},
        {"module.o", "main module is an ELF object file (.o), neither a shared library (link it with -shared) nor a "
                     "program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.main);
        RunResult r = build(c.main);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "tarvos-onefile: " + dir_ / "app/" + c.main + ": " + c.problem + "\n");
        // A refused main module leaves no output.
        EXPECT_FALSE(exists(dir_ / "out/app"));
    }
}

}  // namespace

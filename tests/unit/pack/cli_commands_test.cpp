// The command line around the commands: --version, the help of one command, and the summary
// line each successful build, block and embed ends with.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "pack/block_reader.h"
#include "pack/locate_block.h"
#include "pack/summary.h"
#include "tests/unit/pack/support.h"

using namespace packtest;

namespace {

// The version line goes to stdout alone. The regex also holds expected_version() to three numbers
// separated by dots.
TEST(Version, ProgramNameAndTheProjectVersion) {
    RunResult r = run_packer({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string("tarvos-onefile ") + expected_version() + "\n");
    EXPECT_TRUE(std::regex_match(r.out, std::regex("tarvos-onefile [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.out;
}

// `help COMMAND`, `COMMAND --help` and `COMMAND -h`, with or without other arguments, show that
// command's help and no other's.
TEST(CommandHelp, OneCommandAlone) {
    // synopses[i] belongs to commands[i], so the two vectors must keep the same order.
    const std::vector<std::string> commands = {"block", "build", "embed", "list"};
    const std::vector<std::string> synopses = {"block APP_DIR --main REL --output BLOCK",
                                               "build APP_DIR --main REL --output OUT.exe", "embed BLOCK --output OUT.exe",
                                               "list FILE"};
    for (size_t i = 0; i < commands.size(); ++i) {
        const std::string& command = commands[i];
        // The third form puts -h after a positional argument and an option with a value, so help
        // must win over the rest of the command line.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"help", command}, std::vector<std::string>{command, "--help"},
              std::vector<std::string>{command, "somewhere", "-h", "--level", "99"}}) {
            SCOPED_TRACE(testing::PrintToString(args));
            RunResult r = run_packer(args);
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(r.err, "");
            // rfind(x, 0) == 0 is a starts-with test: the output must open with this command's
            // usage line.
            EXPECT_EQ(r.out.rfind("Usage: tarvos-onefile " + synopses[i], 0), 0u) << r.out;
            for (size_t other = 0; other < commands.size(); ++other) {
                if (other == i) continue;
                // No other command's synopsis may appear in this command's help.
                EXPECT_EQ(r.out.find(synopses[other]), std::string::npos) << r.out;
            }
            // The "Commands:" heading belongs only to the general help.
            EXPECT_EQ(r.out.find("Commands:"), std::string::npos) << "the whole help was shown";
        }
    }
    // Each command's help tells its own options.
    EXPECT_NE(run_packer({"build", "--help"}).out.find("--icon ICO"), std::string::npos);
    EXPECT_NE(run_packer({"block", "--help"}).out.find("--strict"), std::string::npos);
    EXPECT_NE(run_packer({"embed", "--help"}).out.find("--quiet"), std::string::npos);
    // --icon belongs to build, so block's help must not mention it.
    EXPECT_EQ(run_packer({"block", "--help"}).out.find("--icon"), std::string::npos);
    // After "--", --help is an argument like any other: here the file to list.
    RunResult listed = run_packer({"list", "--", "--help"});
    // No file named --help exists, so list fails with exit code 1 and the open error.
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_EQ(listed.err, "tarvos-onefile: --help: cannot open: No such file or directory\n");
}

// Wraps the string's bytes without copying them. The view is valid only while BYTES lives and
// stays unchanged.
pack::ByteView view(const std::string& bytes) {
    return pack::ByteView{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// A share folder with a stub (a real, stripped mingw program) and the default icon, named by
// TARVOS_ONEFILE_SHARE for the packer runs of one test.
class WithShare : public ::testing::Test {
protected:
    // SetUp runs before each test of the fixture, so each test gets its own share folder and
    // application.
    void SetUp() override {
        write_file(dir_ / "share/launcher.exe", read_file(fixture("program.exe")));
        write_file(dir_ / "share/tarvos.ico", read_file(PACK_DEFAULT_ICON));
        // Passing overwrite 1 replaces any value already in the environment; the packer runs of
        // this test read the share folder from this variable.
        setenv("TARVOS_ONEFILE_SHARE", (dir_ / "share").c_str(), 1);
        // The three files add up to 1,234,567 bytes (200,000 + 1,000,000 + 34,567), the total that
        // expected_summary divides by.
        write_file(dir_ / "app/main.dll", main_module_bytes(200'000));
        write_file(dir_ / "app/data/notes.txt", sample_bytes(1'000'000, 3));
        write_file(dir_ / "app/data/more.bin", sample_bytes(34'567, 4));
    }
    // Unsetting the variable keeps tests outside this fixture from finding this test's share
    // folder.
    void TearDown() override { unsetenv("TARVOS_ONEFILE_SHARE"); }

    // "tarvos-onefile: wrote OUTPUT (SIZE): 3 files, 1.2 MB compressed to BLOCK (P%)\n" with
    // SIZE the output's size on disk and BLOCK the size of the block inside it.
    std::string expected_summary(const std::string& output, uint64_t block_size) {
        // The output's size is read after the run, so the summary must report the file's final
        // size.
        uint64_t output_size = read_file(output).size();
        char percent[32];
        // The percentage is the block size over the three files' 1,234,567 bytes, with one
        // decimal. For example, a block of 617,284 bytes gives 50.0%.
        snprintf(percent, sizeof percent, "%.1f%%", 100.0 * static_cast<double>(block_size) / 1'234'567.0);
        return "tarvos-onefile: wrote " + output + " (" + pack::size_text(output_size) + "): 3 files, 1.2 MB compressed to " +
               pack::size_text(block_size) + " (" + percent + ")\n";
    }

    TempDir dir_;
};

TEST_F(WithShare, SummaryAfterBlockBuildAndEmbedAndNoneWhenQuiet) {
    const std::string block = dir_ / "app.block", built = dir_ / "built.exe", embedded = dir_ / "embedded.exe";
    RunResult r = run_packer({"block", dir_ / "app", "--main", "main.dll", "--output", block});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The block's size on disk is the reference for all three summaries.
    const uint64_t block_size = read_file(block).size();
    EXPECT_EQ(r.err, expected_summary(block, block_size));

    r = run_packer({"build", dir_ / "app", "--main", "main.dll", "--output", built});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string exe = read_file(built);
    // locate_block finds the block inside the built executable. Equal sizes tie the block that
    // build wrote to the one that block wrote.
    EXPECT_EQ(pack::locate_block(view(exe), built).size, block_size) << "the same block as block wrote";
    EXPECT_EQ(r.err, expected_summary(built, block_size));

    r = run_packer({"embed", block, "--output", embedded});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // embed has no folder to count, so its "3 files, 1.2 MB" must be read back from the block
    // itself.
    EXPECT_EQ(r.err, expected_summary(embedded, block_size)) << "read back from the block";

    // With --quiet, each command prints nothing at all on success, on either stream.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"block", dir_ / "app", "--main", "main.dll", "--output", block, "--quiet"},
          std::vector<std::string>{"build", dir_ / "app", "--main", "main.dll", "--output", built, "--quiet"},
          std::vector<std::string>{"embed", block, "--output", embedded, "--quiet"}}) {
        SCOPED_TRACE(args[0]);
        RunResult quiet = run_packer(args);
        EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
        EXPECT_EQ(quiet.err, "");
        EXPECT_EQ(quiet.out, "");
    }
}

TEST_F(WithShare, EmbedOfABlockThatIsNoPayloadSaysSo) {
    // Three bytes are too short to be a payload, yet embed still wraps them into an executable.
    write_file(dir_ / "odd.block", "XYZ");
    RunResult r = run_packer({"embed", dir_ / "odd.block", "--output", dir_ / "odd.exe"});
    EXPECT_EQ(r.exit_code, 0) << "embed takes any block as it is";
    // The run exits with 0 and a summary that gives the block's size and why it is no payload,
    // instead of a refusal.
    EXPECT_EQ(r.err, "tarvos-onefile: wrote " + dir_ / "odd.exe" + " (" +
                         pack::size_text(read_file(dir_ / "odd.exe").size()) + ") around a block of 3 bytes that is " +
                         "not a readable payload: " + dir_ / "odd.block" + ": too short to be a payload block\n");
}

// build checks as block does, before anything is written.
TEST_F(WithShare, BuildChecksTheMainModuleAndImports) {
    // A DllShape given by position. The refusal below calls its machine ARM64, which the launcher
    // cannot start.
    write_file(dir_ / "app/main.dll", make_dll({0xaa64, true, false}));
    RunResult refused = run_packer({"build", dir_ / "app", "--main", "main.dll", "--output", dir_ / "app.exe"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "tarvos-onefile: " + dir_ / "app/main.dll" +
                               ": main module is a program for ARM64; the launcher starts programs for x86-64 or x86\n");
    // A refused check writes no output file.
    EXPECT_FALSE(exists(dir_ / "app.exe"));

    // uses_helper.dll imports helper.dll, which this folder lacks. The warning does not stop the
    // build, so the .exe exists afterwards.
    write_file(dir_ / "app/main.dll", read_file(fixture("uses_helper.dll")));
    RunResult warned = run_packer({"build", dir_ / "app", "--main", "main.dll", "--output", dir_ / "app.exe", "--quiet"});
    EXPECT_EQ(warned.exit_code, 0);
    EXPECT_EQ(warned.err, "tarvos-onefile: warning: " + dir_ / "app/main.dll" +
                              ": imports helper.dll, which is neither in the application folder nor a Windows system "
                              "library\n");
    EXPECT_TRUE(exists(dir_ / "app.exe"));
}

}  // namespace

namespace {

// The lines of `info` on EXE that start with one of PREFIXES.
std::vector<std::string> info_lines(const std::string& exe, const std::vector<std::string>& prefixes) {
    // Walks stdout line by line. When no newline follows, find returns npos, substr takes the rest
    // and at jumps to the end. A line that matches two prefixes is taken twice.
    std::vector<std::string> found;
    std::string out = run_packer({"info", exe}).out;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end - at);
        for (const std::string& prefix : prefixes) {
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        }
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return found;
}

}  // namespace

// A program main module: started as it is, the executable takes its subsystem unless told
// otherwise, and info and list say what it is; a block of one, embedded, gets the same.
TEST_F(WithShare, AProgramMainModuleIsStartedAsItIs) {
    // tool.exe is the main module in these builds; main.dll is just another file in the folder.
    write_file(dir_ / "app/tool.exe", read_file(fixture("program.exe")));  // a console program
    write_file(dir_ / "app/data.txt", "d");
    write_file(dir_ / "app/main.dll", main_module_bytes());
    // A stub for windows, as ours is: the program's console subsystem must win over it.
    std::string stub = read_file(fixture("program.exe"));
    // e_lfanew, the offset of the PE header, read little-endian from bytes 0x3c and 0x3d of the
    // DOS header.
    size_t pe = static_cast<uint8_t>(stub[0x3c]) | static_cast<uint8_t>(stub[0x3d]) << 8;
    // The 4-byte signature plus the 20-byte file header put the optional header at pe + 24, and
    // Subsystem sits 68 bytes into it. With e_lfanew 0x80, the byte written is at 0xdc. Only the
    // field's low byte is written.
    stub[pe + 24 + 68] = 2;  // IMAGE_OPTIONAL_HEADER.Subsystem: windows
    write_file(dir_ / "share/launcher.exe", stub);
    // Only these lines of info are compared. A DLL main module shows neither a main-module line
    // nor a start-in line.
    const std::vector<std::string> asked = {"subsystem:", "main module:", "start in:"};
    // --gui gives the subsystem a DLL main module gets, the stub's own.
    ASSERT_EQ(run_packer({"build", dir_ / "app", "--main", "main.dll", "--output", dir_ / "dll.exe", "--quiet"}).exit_code, 0);
    const std::vector<std::string> dll_lines = info_lines(dir_ / "dll.exe", asked);
    ASSERT_EQ(dll_lines.size(), 1u) << "a DLL main module: the subsystem alone";
    ASSERT_EQ(dll_lines[0], "subsystem: GUI");
    // Without options the program's console subsystem wins. --gui gives the stub's subsystem, and
    // --start-in app adds the start-in line.
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> lines;
    } const cases[] = {
        {{}, {"subsystem: console", "main module: a program, started as it is"}},
        {{"--gui"}, {dll_lines[0], "main module: a program, started as it is"}},
        {{"--start-in", "app"},
         {"subsystem: console", "main module: a program, started as it is", "start in: the application's folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        // Each case rebuilds the same output path, so info reads the build just made.
        std::vector<std::string> args = {"build", dir_ / "app", "--main", "tool.exe", "--output", dir_ / "app.exe", "--quiet"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = run_packer(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(info_lines(dir_ / "app.exe", asked), c.lines);
    }
    RunResult listed = run_packer({"list", dir_ / "app.exe"});
    // The first line of list gives size, name, signature state and role, separated by tabs. The
    // size is the fixture's, so the program is stored unchanged.
    EXPECT_EQ(listed.out.substr(0, listed.out.find('\n') + 1),
              std::to_string(read_file(fixture("program.exe")).size()) + "\ttool.exe\tunsigned\tmain program\n");

    // An x86 program says so: it starts only where the system runs 32-bit code.
    DllShape x86;
    // Machine 0x14c with pe32_plus off is what the expected lines call x86 (32-bit). Subsystem 3
    // is reported as console.
    x86.machine = 0x14c;
    x86.pe32_plus = false;
    x86.dll = false;
    x86.subsystem = 3;
    const std::string x86_program = make_dll(x86);
    write_file(dir_ / "app32/tool32.exe", x86_program);
    ASSERT_EQ(run_packer({"build", dir_ / "app32", "--main", "tool32.exe", "--output", dir_ / "app32.exe", "--quiet"})
                  .exit_code,
              0);
    EXPECT_EQ(info_lines(dir_ / "app32.exe", asked),
              (std::vector<std::string>{"subsystem: console", "main module: a program for x86 (32-bit), started as it is"}));
    RunResult listed32 = run_packer({"list", dir_ / "app32.exe"});
    EXPECT_EQ(listed32.out, std::to_string(x86_program.size()) + "\ttool32.exe\tunsigned\tmain program, x86 (32-bit)\n");

    // block then embed: the facts about a program main module must survive in the block and be
    // read back by embed.
    RunResult block = run_packer({"block", dir_ / "app", "--main", "tool.exe", "--output", dir_ / "app.block", "--quiet"});
    ASSERT_EQ(block.exit_code, 0) << block.err;
    ASSERT_EQ(run_packer({"embed", dir_ / "app.block", "--output", dir_ / "embedded.exe", "--quiet"}).exit_code, 0);
    EXPECT_EQ(info_lines(dir_ / "embedded.exe", asked),
              (std::vector<std::string>{"subsystem: console", "main module: a program, started as it is"}));

}

// A manifest that asks for LEVEL, with PADDING (a comment) inside requestedPrivileges.
std::string manifest_asking_for(const std::string& level, const std::string& padding = "") {
    // LEVEL is placed between the quotes as given, so spaces and tabs reach the manifest
    // unchanged, as the spaced case needs.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
           "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>"
           "<requestedExecutionLevel level=\"" + level + "\" uiAccess=\"false\"/>" + padding +
           "</requestedPrivileges></security></trustInfo></assembly>\n";
}

// A program main module whose own manifest asks for elevation would fail to start from a
// launcher that runs as the invoking user: the executable asks for the program's level, as with
// --uac-admin and by its rules, unless --manifest or --uac-admin chose the manifest.
TEST_F(WithShare, AProgramThatAsksForElevationGetsItsLevel) {
    // Programs carrying manifests, made by the packer itself around the console test program.
    ASSERT_EQ(run_packer({"block", dir_ / "app", "--main", "main.dll", "--output", dir_ / "any.block", "--quiet"})
                  .exit_code,
              0);
    // 4 + 37 + 3 = 44 characters, exactly the length of the second element spliced in below.
    const std::string comment = "<!--" + std::string(37, 'x') + "-->";
    const std::pair<std::string, std::string> programs[] = {
        {"admin", manifest_asking_for("requireAdministrator")},
        {"highest", manifest_asking_for("highestAvailable")},
        // Read as Windows reads it, and as --manifest's levels are read.
        {"spaced", manifest_asking_for(" RequireAdministrator\t")},
        {"invoker", manifest_asking_for("asInvoker")},
        {"two levels", manifest_asking_for("requireAdministrator", comment)},
    };
    // Each name gets a manifest, a program built from any.block that carries it, and a folder "app
    // NAME" holding that program as tool.exe.
    for (const auto& [name, manifest] : programs) {
        write_file(dir_ / ("manifests/" + name + ".manifest"), manifest);
        RunResult made = run_packer({"embed", dir_ / "any.block", "--output", dir_ / ("programs/" + name + ".exe"),
                                     "--manifest", dir_ / ("manifests/" + name + ".manifest"), "--quiet"});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        write_file(dir_ / ("app " + name + "/tool.exe"), read_file(dir_ / ("programs/" + name + ".exe")));
    }
    // --manifest refuses a manifest with two levels: the comment, as long as a second element,
    // becomes one inside the program.
    std::string two = read_file(dir_ / "app two levels/tool.exe");
    // Equal lengths keep every offset in the program unchanged when the comment is replaced in
    // place.
    const std::string second = "<requestedExecutionLevel level=\"asInvoker\"/>";
    ASSERT_EQ(second.size(), comment.size());
    size_t at = two.find(comment);
    ASSERT_NE(at, std::string::npos);
    write_file(dir_ / "app two levels/tool.exe", two.replace(at, comment.size(), second));

    // An asInvoker manifest, used with --manifest to override an admin program's own level.
    write_file(dir_ / "mine.manifest", manifest_asking_for("asInvoker"));
    const std::vector<std::string> asked = {"execution level:", "active code page:", "extract dir:"};
    // The extract-dir line of every accepted case, since no case sets --cache or --extract-dir
    // with success.
    const std::string built_in = "extract dir: {TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM} (built-in, a fresh directory on every "
                                 "start)";
    // Each row gives a program folder, extra options and either the expected info lines or, when
    // those are empty, the refusal. The leading @/tool.exe of the refusal is replaced by the path
    // of what was packed.
    struct Case {
        std::string program;
        std::vector<std::string> options;
        std::vector<std::string> lines;  // empty: refused with ERR
        std::string err;
    } const cases[] = {
        {"admin", {}, {"execution level: requireAdministrator", built_in}, ""},
        {"highest", {}, {"execution level: highestAvailable", built_in}, ""},
        {"spaced", {}, {"execution level: requireAdministrator", built_in}, ""},
        {"invoker", {}, {"execution level: asInvoker", built_in}, ""},
        {"admin", {"--utf8"}, {"execution level: requireAdministrator", "active code page: UTF-8", built_in}, ""},
        {"highest", {"--uac-admin"}, {"execution level: requireAdministrator", built_in}, ""},
        {"admin", {"--manifest", dir_ / "mine.manifest"}, {"execution level: asInvoker", built_in}, ""},
        {"admin", {"--cache"}, {},
         "@/tool.exe's manifest (requireAdministrator) with --cache: the application runs elevated and would load its "
         "code from a folder of the user's own, which the same user's programs running without elevation can change; "
         "leave out --cache (the built-in directory is fresh on every start)\n"},
        {"highest", {"--extract-dir", "{PROGRAM_DIR}\\x"}, {},
         "@/tool.exe's manifest (highestAvailable) with --extract-dir {PROGRAM_DIR}\\x: the application runs elevated "
         "and would load its code from the folder of the .exe"},
        {"two levels", {}, {},
         "@/tool.exe: the program's manifest asks for elevation, but it has 2 <requestedExecutionLevel> elements, and "
         "which one Windows applies decides whether the program runs elevated; keep one\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + testing::PrintToString(c.options));
        const std::string app = dir_ / ("app " + c.program);
        // By build, and by embed from a block of the same folder.
        std::vector<std::string> block = {"block", app, "--main", "tool.exe", "--output", dir_ / "p.block", "--quiet"};
        // The block of this folder is rebuilt for each case, for the embed run.
        ASSERT_EQ(run_packer(block).exit_code, 0);
        const std::pair<std::vector<std::string>, std::string> commands[] = {
            {{"build", app, "--main", "tool.exe"}, app},
            {{"embed", dir_ / "p.block"}, dir_ / "p.block"},
        };
        for (const auto& [command, what] : commands) {
            SCOPED_TRACE(command[0]);
            std::vector<std::string> args = command;
            args.insert(args.end(), {"--output", dir_ / "out/app.exe", "--quiet"});
            args.insert(args.end(), c.options.begin(), c.options.end());
            // The previous output is removed so that the check that a refusal leaves no file means
            // something.
            std::remove((dir_ / "out/app.exe").c_str());
            RunResult r = run_packer(args);
            if (c.lines.empty()) {
                EXPECT_EQ(r.exit_code, 1);
                // build names the main module inside the folder and embed names the block; the
                // rest of ERR follows. The extract-dir row's ERR ends without a newline, so only a
                // prefix is compared, while the newline count still requires exactly one line.
                std::string want = "tarvos-onefile: " + (command[0] == "build" ? what + "/tool.exe" : what) +
                                   c.err.substr(std::string("@/tool.exe").size());
                EXPECT_EQ(r.err.substr(0, want.size()), want);
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
                EXPECT_FALSE(exists(dir_ / "out/app.exe"));
                continue;
            }
            ASSERT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(info_lines(dir_ / "out/app.exe", asked), c.lines);
        }
    }

}

// Two subsystem options are refused. --start-in accepts only "app", so "APP" and a Windows path
// are refused with the same line. No case may leave an output file.
TEST_F(WithShare, ProgramAndStartFolderOptionsAreRefusedWhenTheyCannotMeanAnything) {
    write_file(dir_ / "app/tool.exe", read_file(fixture("program.exe")));
    struct Case {
        std::vector<std::string> options;
        std::string err;
    } const cases[] = {
        {{"--console", "--gui"}, "tarvos-onefile: --console and --gui: give one of them\n"},
        {{"--start-in", "C:\\Data"},
         "tarvos-onefile: --start-in 'C:\\Data': the one folder to start in is app (the unpacked folder)\n"},
        {{"--start-in", "APP"}, "tarvos-onefile: --start-in 'APP': the one folder to start in is app (the unpacked folder)\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"build", dir_ / "app", "--main", "tool.exe", "--output", dir_ / "app.exe"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = run_packer(args);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        // Only a prefix is compared, so more text may follow the expected line.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        EXPECT_FALSE(exists(dir_ / "app.exe"));
    }
}

// tarvos-onefile block, run as a user runs it: the bytes it writes, checked against the format
// and decoded by the real zstd command.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/unit/pack/support.h"

using namespace packtest;

namespace {

struct TreeFile {
    std::string rel;  // as created, '/' separators, UTF-8
    std::string content;
};

void create(const TempDir& dir, const std::string& app, const std::vector<TreeFile>& files) {
    make_dirs(dir / app);
    for (const TreeFile& f : files) write_file(dir / (app + "/" + f.rel), f.content);
}

// Runs a pack that must succeed; standard error must hold the summary line alone (no progress
// when it is not a terminal).
std::string pack_ok(const std::vector<std::string>& args) {
    RunResult r = run_packer(args);
    EXPECT_TRUE(r.exited && r.exit_code == 0) << "exit " << r.exit_code << ": " << r.err;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--output") continue;
        EXPECT_EQ(r.err.rfind("tarvos-onefile: wrote " + args[i + 1] + " (", 0), 0u) << r.err;
        EXPECT_EQ(line_count(r.err), 1u) << "stderr is not a terminal: only the summary line: " << r.err;
        return read_file(args[i + 1]);
    }
    ADD_FAILURE() << "no --output";
    return "";
}

mode_t current_umask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

uint64_t u64_at(const std::string& bytes, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

// Header, pad and trailer of a block, for payloads from the smallest possible (a main module
// and an empty file) to one that spans several compression jobs, at the lowest, a middle and
// the highest level.
struct HeaderCase {
    const char* label;
    size_t file_size;
    int level;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.label; }

class BlockHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(BlockHeader, MagicFrameHeaderPadAndTrailer) {
    const HeaderCase& c = GetParam();
    TempDir dir;
    create(dir, "app", {{"a.dll", main_module_bytes()}, {"data.bin", sample_bytes(c.file_size, 7)}});
    std::string block = pack_ok({"block", dir / "app", "--main", "a.dll", "--output", dir / "out.block", "--level",
                                 std::to_string(c.level), "--threads", "2"});
    ASSERT_GE(block.size(), 13u + 6u);
    EXPECT_EQ(block.substr(0, 3), "QVZ");
    EXPECT_EQ(block.substr(3, 4), std::string("\x28\xb5\x2f\xfd", 4)) << "zstd frame magic";
    EXPECT_EQ(static_cast<unsigned char>(block[7]), 0x00) << "frame header descriptor: no content size, "
                                                             "not single-segment, no checksum, no dictionary";
    EXPECT_EQ(static_cast<unsigned char>(block[8]), 0x88) << "window descriptor: window log 27";
    EXPECT_EQ(block.substr(block.size() - 10, 2), std::string(2, '\0')) << "pad";
    EXPECT_EQ(u64_at(block, block.size() - 8), block.size() - 8) << "trailer";
    // Exactly one frame, ending where the pad begins, with the files inside.
    std::vector<StreamEntry> entries = parse_stream(zstd_decode(frame_of(block)));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, u"a.dll");
    EXPECT_EQ(entries[1].name, u"data.bin");
    EXPECT_EQ(entries[1].content.size(), c.file_size);
}

INSTANTIATE_TEST_SUITE_P(Payloads, BlockHeader,
                         ::testing::Values(HeaderCase{"EmptyFileLevel1", 0, 1}, HeaderCase{"EmptyFileLevel22", 0, 22},
                                           HeaderCase{"SmallLevel9", 1000, 9},
                                           HeaderCase{"TwentyMegabytesLevel1", 20u << 20, 1},
                                           HeaderCase{"FiveMegabytesLevel19", 5u << 20, 19}),
                         [](const auto& info) { return std::string(info.param.label); });

// The tree every round trip uses: nested folders, an empty file, a file one byte past 32 KiB,
// names beyond ASCII (two-byte, three-byte and a four-byte character that needs a surrogate
// pair), the main module below a folder, and names chosen so that byte order differs from
// creation order and from naive per-folder order ("a.txt" sorts before "a/...").
std::vector<TreeFile> round_trip_tree() {
    return {
        {"zeta.txt", "last by name\n"},
        {"bin/app.dll", main_module_bytes(70000)},
        {"a/b/c/deep.dat", sample_bytes(1234, 2)},
        {"a.txt", "a dot txt\n"},
        {"empty.bin", ""},
        {"odd/32769.bin", sample_bytes(32769, 3)},
        {u8"données/résumé.txt", "accents\n"},
        {u8"日本語/ファイル.txt", "cjk\n"},
        {u8"emoji_😀.txt", "astral\n"},
        {"B/upper.txt", "capital B sorts before lower-case a\n"},
    };
}

// In payload order: the main module, then byte-wise by UTF-8 path with '/'.
const std::vector<std::pair<std::u16string, std::string>> kRoundTripOrder = {
    {u"bin\\app.dll", "bin/app.dll"},
    {u"B\\upper.txt", "B/upper.txt"},
    {u"a.txt", "a.txt"},
    {u"a\\b\\c\\deep.dat", "a/b/c/deep.dat"},
    {u"donn\u00e9es\\r\u00e9sum\u00e9.txt", u8"données/résumé.txt"},
    {u"emoji_\U0001F600.txt", u8"emoji_😀.txt"},
    {u"empty.bin", "empty.bin"},
    {u"odd\\32769.bin", "odd/32769.bin"},
    {u"zeta.txt", "zeta.txt"},
    {u"\u65e5\u672c\u8a9e\\\u30d5\u30a1\u30a4\u30eb.txt", u8"日本語/ファイル.txt"},
};

TEST(BlockRoundTrip, ZstdDecodesTheTreeInPayloadOrderAndListShowsIt) {
    TempDir dir;
    std::vector<TreeFile> tree = round_trip_tree();
    create(dir, "app", tree);
    std::string block_path = dir / "out.block";
    std::string block = pack_ok({"block", dir / "app", "--main", "bin/app.dll", "--output", block_path});

    std::vector<StreamEntry> entries = parse_stream(zstd_decode(frame_of(block)));
    ASSERT_EQ(entries.size(), kRoundTripOrder.size());
    std::string expected_list;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& [name, rel] = kRoundTripOrder[i];
        EXPECT_EQ(entries[i].name, name) << "entry " << i;
        std::string content;
        for (const TreeFile& f : tree) {
            if (f.rel == rel) content = f.content;
        }
        EXPECT_TRUE(entries[i].content == content) << "content of " << rel;
        std::string shown = rel;
        for (char& c : shown) c = c == '/' ? '\\' : c;
        // The main module is the tree's only program or library: list marks it, unsigned.
        expected_list += std::to_string(content.size()) + "\t" + shown + (i == 0 ? "\tunsigned" : "") + "\n";
    }

    RunResult list = run_packer({"list", block_path});
    EXPECT_EQ(list.exit_code, 0) << list.err;
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(list.out, expected_list);
}

TEST(BlockRoundTrip, LargeFileStreamsThroughManyZstdBlocksAndJobs) {
    // Over 9 MB: many 128 KiB zstd blocks and more than one compression job, with files on
    // either side so a misplaced job boundary would show in their content.
    TempDir dir;
    std::string big = sample_bytes(9'500'000, 11);
    create(dir, "app", {{"main.dll", main_module_bytes()}, {"big.dll", big}, {"tail.txt", "after the big one\n"}});
    std::string block = pack_ok({"block", dir / "app", "--main", "main.dll", "--output", dir / "out.block",
                                 "--level", "3", "--threads", "2"});
    std::vector<StreamEntry> entries = parse_stream(zstd_decode(frame_of(block)));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[0].content == main_module_bytes());
    EXPECT_EQ(entries[1].name, u"big.dll");
    EXPECT_TRUE(entries[1].content == big) << "9.5 MB file differs after the round trip";
    EXPECT_EQ(entries[2].content, "after the big one\n");
    EXPECT_LT(block.size(), big.size()) << "compressible data was stored bigger";
}

TEST(BlockRoundTrip, SymbolicLinksPackTheTargetUnderTheLinkName) {
    TempDir dir;
    create(dir, "app", {{"app.dll", main_module_bytes()}, {"real/lib.dll", "library bytes"}});
    write_file(dir / "outside/shared.dat", "shared from outside the folder");
    ASSERT_EQ(symlink("real/lib.dll", (dir / "app/alias.dll").c_str()), 0);
    ASSERT_EQ(symlink("../outside", (dir / "app/linked").c_str()), 0);
    std::string block = pack_ok({"block", dir / "app", "--main", "app.dll", "--output", dir / "out.block"});
    std::vector<StreamEntry> entries = parse_stream(zstd_decode(frame_of(block)));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].name, u"alias.dll");
    EXPECT_EQ(entries[1].content, "library bytes");
    EXPECT_EQ(entries[2].name, u"linked\\shared.dat");
    EXPECT_EQ(entries[2].content, "shared from outside the folder");
    EXPECT_EQ(entries[3].name, u"real\\lib.dll");
}

// The same folder gives the same block whatever the thread count, the order the files were
// created in (and so the order a file system may list them), or where the folder is.
TEST(BlockReproducible, SameBytesForAnyThreadCountAndCreationOrder) {
    TempDir dir;
    std::vector<TreeFile> tree = round_trip_tree();
    // Enough data for several compression jobs, so that workers really share the work.
    tree.push_back({"lib/big1.dll", sample_bytes(6'000'000, 21)});
    tree.push_back({"lib/big2.dll", sample_bytes(6'000'000, 22)});
    tree.push_back({"lib/big3.dll", sample_bytes(6'000'000, 23)});
    create(dir, "forward", tree);
    std::vector<TreeFile> reversed(tree.rbegin(), tree.rend());
    create(dir, "elsewhere/backward", reversed);

    auto pack = [&](const std::string& app, const std::string& threads, const std::string& out) {
        return pack_ok({"block", dir / app, "--main", "bin/app.dll", "--output", dir / out, "--level", "5",
                        "--threads", threads});
    };
    std::string one = pack("forward", "1", "t1.block");
    std::string four = pack("forward", "4", "t4.block");
    std::string backward = pack("elsewhere/backward", "2", "back.block");
    ASSERT_GT(one.size(), 13u);
    EXPECT_TRUE(one == four) << "--threads 1 and --threads 4 give different blocks";
    EXPECT_TRUE(one == backward) << "files created in another order give a different block";
}

// Progress goes to a terminal only, ended before the summary line; --quiet silences both, even
// on a terminal.
TEST(BlockProgress, ShownOnATerminalOnlyAndNotWhenQuiet) {
    TempDir dir;
    create(dir, "app", {{"app.dll", main_module_bytes(300000)}, {"data.bin", sample_bytes(200000, 6)}});
    RunOptions terminal;
    terminal.stderr_on_terminal = true;

    RunResult shown = run_packer({"block", dir / "app", "--main", "app.dll", "--output", dir / "a.block"}, terminal);
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    size_t progress = shown.err.find("\rpacking: 2/2 files, 0.5/0.5 MB");
    size_t summary = shown.err.find("\ntarvos-onefile: wrote " + dir / "a.block" + " (");
    EXPECT_NE(progress, std::string::npos) << shown.err;
    EXPECT_NE(summary, std::string::npos) << "the progress line must be ended before the summary: " << shown.err;
    EXPECT_LT(progress, summary);
    EXPECT_EQ(shown.err.back(), '\n');
    EXPECT_EQ(line_count(shown.err), 2u) << shown.err;  // terminals turn "\n" into "\r\n"

    RunResult quiet =
        run_packer({"block", dir / "app", "--main", "app.dll", "--output", dir / "b.block", "--quiet"}, terminal);
    EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");

    RunResult piped = run_packer({"block", dir / "app", "--main", "app.dll", "--output", dir / "c.block"});
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.err.rfind("tarvos-onefile: wrote ", 0), 0u) << "no progress in a pipe: " << piped.err;
    EXPECT_EQ(line_count(piped.err), 1u) << piped.err;
    EXPECT_EQ(read_file(dir / "a.block"), read_file(dir / "c.block"));
}

TEST(BlockOutput, ReplacesAnExistingOutputAndLeavesNoTemporaryFile) {
    TempDir dir;
    create(dir, "app", {{"app.dll", main_module_bytes()}});
    make_dirs(dir / "out");
    write_file(dir / "out/app.block", "old block");
    std::string block = pack_ok({"block", dir / "app", "--main", "app.dll", "--output", dir / "out/app.block"});
    EXPECT_EQ(block.substr(0, 3), "QVZ");
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"app.block"});
    struct stat st;
    ASSERT_EQ(stat((dir / "out/app.block").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~current_umask()) << "a block gets the permissions of a plain new file";
}

// An output inside the application folder: the earlier run's result is not packed again.
TEST(BlockOutput, OutputInsideTheFolderIsLeftOut) {
    TempDir dir;
    const std::string main_module = main_module_bytes();
    create(dir, "app", {{"main.dll", main_module}, {"data.txt", "data"}});
    const std::string output = dir / "app/result.block";
    for (int run = 0; run < 2; ++run) {
        RunResult packed = run_packer({"block", dir / "app", "--main", "main.dll", "--output", output, "--quiet"});
        ASSERT_EQ(packed.exit_code, 0) << packed.err;
    }
    EXPECT_EQ(run_packer({"list", output}).out, std::to_string(main_module.size()) + "\tmain.dll\tunsigned\n4\tdata.txt\n");
    RunResult over_main = run_packer({"block", dir / "app", "--main", "main.dll", "--output", dir / "app/main.dll"});
    EXPECT_EQ(over_main.exit_code, 1);
    EXPECT_EQ(over_main.err, "tarvos-onefile: " + (dir / "app/main.dll") + ": output would replace the main module\n");
    EXPECT_TRUE(read_file(dir / "app/main.dll") == main_module);
}

// An output that is a file of the application, under its own name or another spelling of the
// same file (a link, a hard link, a path through a linked folder), is refused before anything
// is written: the packer never replaces a file the application needs, nor packs it without
// it. Only an earlier output of ours (a real block, as above) may be replaced.
TEST(BlockOutput, RefusesAnOutputThatIsAFileOfTheApplication) {
    struct Case {
        const char* label;
        const char* output;  // below the test folder
        const char* named;   // the application file the message names
    } cases[] = {
        {"the file itself", "app/lib.dll", "lib.dll"},
        {"a file in a subfolder", "app/sub/data.txt", "sub/data.txt"},
        {"a path through dot-dot", "app/sub/../lib.dll", "lib.dll"},
        {"a path through a link to the folder", "applink/lib.dll", "lib.dll"},
        {"a hard link outside the folder", "hard.dll", "lib.dll"},
        {"a symbolic link in the folder", "app/alias.dll", "alias.dll"},
        {"the target of a link in the folder", "outside.dll", "ext.dll"},
        {"a file that only starts like a block", "app/fake.block", "fake.block"},
        {"an executable without a payload", "app/helper.exe", "helper.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        create(dir, "app", {{"main.dll", "main"},
                            {"lib.dll", "library"},
                            {"sub/data.txt", "data"},
                            {"fake.block", "QVZ and then anything at all"},
                            {"helper.exe", make_pe({{".text", "code", 0x200}})}});
        write_file(dir / "outside.dll", "outside");
        ASSERT_EQ(symlink("lib.dll", (dir / "app/alias.dll").c_str()), 0);
        ASSERT_EQ(symlink("../outside.dll", (dir / "app/ext.dll").c_str()), 0);
        ASSERT_EQ(symlink("app", (dir / "applink").c_str()), 0);
        ASSERT_EQ(link((dir / "app/lib.dll").c_str(), (dir / "hard.dll").c_str()), 0);
        const std::vector<std::string> before = tree_snapshot(dir.path());

        const std::string output = dir / c.output;
        RunResult r = run_packer({"block", dir / "app", "--main", "main.dll", "--output", output, "--quiet"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "tarvos-onefile: " + output + ": output would replace the application file " + c.named + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(tree_snapshot(dir.path()), before) << "a file was changed, added or removed";
    }
}

// Interrupted while writing: the temporary file goes with the process, an earlier block stays.
TEST(BlockOutput, InterruptedRunLeavesTheOldOutputAndNoTemporaryFile) {
    TempDir dir;
    create(dir, "app", {{"app.dll", main_module_bytes()}, {"big.dll", sample_bytes(24'000'000, 9)}});
    make_dirs(dir / "out");
    write_file(dir / "out/app.block", "block of an earlier run");
    for (int signal_number : {SIGINT, SIGTERM}) {
        std::string app = dir / "app", out = dir / "out/app.block";
        const char* argv[] = {packer_path(), "block", app.c_str(), "--main", "app.dll", "--output", out.c_str(),
                              "--level", "19", "--threads", "1", nullptr};
        pid_t child;
        ASSERT_EQ(posix_spawn(&child, packer_path(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        // Wait (on the event, not the clock) until the temporary file exists.
        while (names_in(dir / "out").size() < 2) {
            int status;
            ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "packer ended before it was interrupted";
            usleep(1000);
        }
        kill(child, signal_number);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
        EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"app.block"}) << "signal " << signal_number;
        EXPECT_EQ(read_file(dir / "out/app.block"), "block of an earlier run");
    }
}

}  // namespace

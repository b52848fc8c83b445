// Extraction against the fake file system: the directories made and in which order, the files
// written and in what chunks, the bounds on names and paths, and the failure endings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/run_state.h"
#include "payload/extraction.h"
#include "payload/extraction_internal.h"
#include "payload/payload_reader.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/capture.h"
#include "tests/unit/payload_fixture.h"

namespace {

const wchar_t* const directory = L"C:\\T\\onefile_1";

// A fresh fake machine with C:\T and the profile folder, and the run's state cleared.
void fresh_machine() {
    fake_os_reset();
    fake_os().files[L"C:\\T"].is_directory = true;
    fake_os().files[L"C:\\Users"].is_directory = true;
    fake_os().files[L"C:\\Users\\u"].is_directory = true;
    forget_created_directories();
    copy_wide_bounded(extraction_directory, directory, PATH_CAPACITY);
    main_module_path[0] = 0;
}

// The parent's entry loop.
void extract(const std::vector<Entry>& entries) {
    open_reader_over(payload_block_of(zstd_frame(payload_stream(entries))));
    while (read_entry_name()) {
        build_entry_path();
        write_entry_file();
    }
    close_payload_reader();
}

std::vector<std::string> calls_of(const std::string& kind) {
    std::vector<std::string> found;
    for (const std::string& call : fake_os().calls) {
        if (call.rfind(kind, 0) == 0) found.push_back(call.substr(kind.size() + 1));
    }
    return found;
}

std::string file(const std::wstring& path) {
    auto found = fake_os().files.find(path);
    return found == fake_os().files.end() ? "<missing>" : found->second.content;
}

TEST(Extraction, NestedLevelsAreCreatedOnceTopDown) {
    fresh_machine();
    extract({{L"a\\b\\c\\f", "1"}, {L"a\\b\\c\\g", "2"}, {L"a\\h", "3"}});
    const std::vector<std::string> want = {
        "C:\\T\\onefile_1\\a\\b\\c", "C:\\T\\onefile_1\\a\\b", "C:\\T\\onefile_1\\a",
        "C:\\T\\onefile_1",          "C:\\T\\onefile_1\\a",    "C:\\T\\onefile_1\\a\\b",
        "C:\\T\\onefile_1\\a\\b\\c",
    };
    EXPECT_EQ(calls_of("CreateDirectoryW"), want);
    EXPECT_EQ(file(L"C:\\T\\onefile_1\\a\\b\\c\\f"), "1");
    EXPECT_EQ(file(L"C:\\T\\onefile_1\\a\\b\\c\\g"), "2");
    EXPECT_EQ(file(L"C:\\T\\onefile_1\\a\\h"), "3");
    EXPECT_STREQ(main_module_path, L"C:\\T\\onefile_1\\a\\b\\c\\f");
}

// Files of one folder in a row, folders left and entered again, top-level files between: every
// file after the first of a folder is spared the walk, and none is spared a call it needs.
TEST(Extraction, FoldersEnteredAgainAreLookedUpNotMadeAgain) {
    fresh_machine();
    extract({{L"x\\1", "1"}, {L"x\\2", "2"}, {L"y\\1", "3"}, {L"x\\3", "4"}, {L"top", "5"},
             {L"y\\z\\1", "6"}, {L"y\\2", "7"}, {L"y\\z\\2", "8"}});
    const std::vector<std::string> want = {
        "C:\\T\\onefile_1\\x", "C:\\T\\onefile_1", "C:\\T\\onefile_1\\x",
        "C:\\T\\onefile_1\\y", "C:\\T\\onefile_1\\y\\z",
    };
    EXPECT_EQ(calls_of("CreateDirectoryW"), want);
    EXPECT_EQ(file(L"C:\\T\\onefile_1\\x\\3"), "4");
    EXPECT_EQ(file(L"C:\\T\\onefile_1\\top"), "5");
    EXPECT_EQ(file(L"C:\\T\\onefile_1\\y\\z\\2"), "8");
}

TEST(Extraction, ExistingDirectoryCountsAsCreatedAndIsRemembered) {
    fresh_machine();
    fake_os().files[L"C:\\T\\onefile_1"].is_directory = true;
    fake_os().files[L"C:\\T\\onefile_1\\a"].is_directory = true;
    extract({{L"a\\f", "1"}, {L"a\\g", "2"}, {L"top", "3"}});
    const std::vector<std::string> want = {"C:\\T\\onefile_1\\a", "C:\\T\\onefile_1"};
    EXPECT_EQ(calls_of("CreateDirectoryW"), want);
    EXPECT_EQ(file(L"C:\\T\\onefile_1\\top"), "3");
}

TEST(Extraction, ProfileFolderAndDrivesEndTheWalkWithoutACall) {
    fresh_machine();
    // The profile folder is known from the start: nothing above it is tried.
    create_parent_directories(L"C:\\Users\\u\\new\\f");
    EXPECT_EQ(calls_of("CreateDirectoryW"), std::vector<std::string>{"C:\\Users\\u\\new"});
    // A drive is never passed to directory creation, even when the walk reaches it.
    fake_os().unwritable_directories.insert(L"Q:\\x");
    EXPECT_FALSE(create_parent_directories(L"Q:\\x\\y\\f"));
    const std::vector<std::string> want = {"C:\\Users\\u\\new", "Q:\\x\\y", "Q:\\x", "Q:\\x",
                                           "Q:\\x\\y"};
    EXPECT_EQ(calls_of("CreateDirectoryW"), want);
    // A backslash in the first position is no separator.
    EXPECT_TRUE(create_parent_directories(L"\\f"));
    EXPECT_EQ(calls_of("CreateDirectoryW").size(), want.size());
}

TEST(Extraction, CreatedDirectoryListHoldsAtMost1024) {
    fresh_machine();
    std::vector<Entry> entries;
    for (int i = 0; i < 1100; ++i) entries.push_back({L"d" + std::to_wstring(1000 + i) + L"\\f", ""});
    extract(entries);
    // The profile folder, the extraction directory and the first 1022 of these are remembered.
    fake_os().calls.clear();
    create_parent_directories(L"C:\\T\\onefile_1\\d2021\\g");
    EXPECT_TRUE(calls_of("CreateDirectoryW").empty());
    create_parent_directories(L"C:\\T\\onefile_1\\d2022\\g");
    EXPECT_EQ(calls_of("CreateDirectoryW"), std::vector<std::string>{"C:\\T\\onefile_1\\d2022"});

    // Files in a row in a folder the full list cannot hold: each one makes or finds it again.
    fake_os().calls.clear();
    extract({{L"d2023\\f", ""}, {L"d2023\\g", ""}});
    EXPECT_EQ(calls_of("CreateDirectoryW"),
              (std::vector<std::string>{"C:\\T\\onefile_1\\d2023", "C:\\T\\onefile_1\\d2023"}));
}

TEST(Extraction, WalkOverRunsOfBackslashesStaysWithinItsBuffers) {
    // Every backslash but a leading one is a level: 2,100 of them in a row, none of which can
    // be made, take the walk up to the drive and back down, two attempts per level below it.
    fresh_machine();
    fake_os().unwritable_directories.insert(L"Q:\\a");
    const std::wstring path = L"Q:\\a" + std::wstring(2100, L'\\') + L"f";
    EXPECT_FALSE(create_parent_directories(path.c_str()));
    std::vector<std::string> made = calls_of("CreateDirectoryW");
    ASSERT_EQ(made.size(), 2u * 2100u);
    EXPECT_EQ(made.front(), narrow(path.substr(0, path.size() - 2)));
    EXPECT_EQ(made[2099], "Q:\\a") << "the top level, first attempt";
    EXPECT_EQ(made[2100], "Q:\\a") << "the top level, second attempt";
    EXPECT_EQ(made.back(), made.front());

    // The longest path the walk can get: 4,094 levels below a drive.
    fresh_machine();
    fake_os().unwritable_directories.insert(L"Q:\\");
    const std::wstring deepest = L"Q:" + std::wstring(4092, L'\\') + L"f";
    EXPECT_FALSE(create_parent_directories(deepest.c_str()));
    EXPECT_EQ(calls_of("CreateDirectoryW").size(), 2u * 4091u);
}

TEST(Extraction, ContentGoesInChunksOfAtMost32768) {
    fresh_machine();
    std::string two_chunks(32769, 'x');
    two_chunks[32768] = 'y';
    extract({{L"main.dll", std::string(32768, 'm')},
             {L"empty", ""},
             {L"two", two_chunks},
             {L"same", "first"},
             {L"same", "later"}});
    const std::vector<std::string> want = {"32768", "32768", "1", "5", "5"};
    EXPECT_EQ(calls_of("WriteFile"), want);
    EXPECT_EQ(file(L"C:\\T\\onefile_1\\empty"), "");
    EXPECT_TRUE(file(L"C:\\T\\onefile_1\\two") == two_chunks);
    EXPECT_EQ(file(L"C:\\T\\onefile_1\\same"), "later");
    EXPECT_EQ(calls_of("CreateFileW").size(), 5u);
    EXPECT_EQ(fake_os().call_counts["CloseHandle"], 5);
}

TEST(Extraction, FieldsStraddlingWindowsArriveWhole) {
    fresh_machine();
    // The decoder fills the 131,072-byte window on every call, so window edges fall at
    // multiples of it. Entry "a" (4 name bytes, 8 size bytes) with 131,059 content bytes puts the
    // first unit of the next name across the first edge; 131,053 content bytes in "b" put the
    // size field of "c" across the second.
    std::string a(131059, 'a'), b(131053, 'b'), c(70000, 'c');
    a.back() = 'A';
    b.back() = 'B';
    extract({{L"a", a}, {L"b", b}, {L"c", c}});
    EXPECT_TRUE(file(L"C:\\T\\onefile_1\\a") == a);
    EXPECT_TRUE(file(L"C:\\T\\onefile_1\\b") == b);
    EXPECT_TRUE(file(L"C:\\T\\onefile_1\\c") == c);
}

TEST(Extraction, LongNamesAcrossWindowEdgesArriveWhole) {
    // Entry "a" takes 12 bytes before its content, which ends `before_edge` bytes before the
    // first window edge: the next name (600 units) runs across it, with one unit split in two
    // when the distance is odd, or exactly one unit left before the edge. The third name, of
    // 1023 units, starts right on the second edge.
    for (size_t before_edge : {101, 4, 3, 2, 1}) {
        SCOPED_TRACE(before_edge);
        fresh_machine();
        std::string a(131072 - before_edge - 12, 'a');
        std::wstring across(600, L'x'), longest(1023, L'y');
        const size_t b_content_start = 131072 - before_edge + 2 * 601 + 8;
        std::string b(2 * 131072 - b_content_start, 'b');
        extract({{L"a", a}, {across, b}, {longest, "c"}});
        EXPECT_TRUE(file(L"C:\\T\\onefile_1\\" + across) == b);
        EXPECT_EQ(file(L"C:\\T\\onefile_1\\" + longest), "c");
    }
}

TEST(Extraction, NameAndPathBounds) {
    fresh_machine();
    // 1023 units and the terminator fit the name buffer.
    std::wstring longest_name(1023, L'n');
    open_reader_over(payload_block_of(zstd_frame(payload_stream({{longest_name, "x"}}))));
    ASSERT_TRUE(read_entry_name());
    EXPECT_EQ(std::wstring(entry_name), longest_name);
    close_payload_reader();

    std::wstring too_long_name(1024, L'n');
    Outcome outcome = run_captured([&] {
        open_reader_over(payload_block_of(zstd_frame(payload_stream({{too_long_name, "x"}}))));
        read_entry_name();
    });
    EXPECT_TRUE(outcome.aborted);
    EXPECT_EQ(outcome.out + outcome.err, "");

    // Directory, backslash and name: 4095 units fit, 4096 end the process before anything of
    // the entry is touched.
    std::wstring long_directory = L"C:\\" + std::wstring(4091 - 3 - 1000, L'd');
    copy_wide_bounded(extraction_directory, long_directory.c_str(), PATH_CAPACITY);
    copy_wide_bounded(entry_name, std::wstring(1000, L'n').c_str(), ENTRY_NAME_CAPACITY);
    build_entry_path();
    EXPECT_EQ(wcslen(entry_path), 4092u);
    copy_wide_bounded(entry_name, std::wstring(1003, L'n').c_str(), ENTRY_NAME_CAPACITY);
    build_entry_path();
    EXPECT_EQ(wcslen(entry_path), 4095u);
    copy_wide_bounded(entry_name, std::wstring(1004, L'n').c_str(), ENTRY_NAME_CAPACITY);
    outcome = run_captured([] { build_entry_path(); });
    EXPECT_TRUE(outcome.aborted);
}

TEST(Extraction, FailureEndings) {
    struct Case {
        const char* name;
        void (*arrange)();
        std::string err;
        bool aborts;
    } const cases[] = {
        {"file cannot be created", [] { fake_os().failing_call["CreateFileW"] = 2; },
         "Error, failed to open 'C:\\T\\onefile_1\\sub\\b.txt' for writing.\n", false},
        {"directory cannot be made", [] { fake_os().unwritable_directories.insert(L"C:\\T\\onefile_1\\sub"); },
         "Error, failed to open 'C:\\T\\onefile_1\\sub\\b.txt' for writing.\n", false},
        {"write fails", [] {
             fake_os().failing_call["WriteFile"] = 2;
             fake_os().system_messages[112] = "There is not enough space on the disk.\r\n";
         },
         "Error, couldn't unpack file to target path. ([Error 112] There is not enough space on "
         "the disk.)\n",
         false},
        // The fake's bounds, as a full disk: two creations are the extraction directory and
        // a.dll; 5 bytes take a.dll's 3 but not b.txt's.
        {"no more files or directories", [] { fake_os().creation_limit = 2; },
         "Error, failed to open 'C:\\T\\onefile_1\\sub\\b.txt' for writing.\n", false},
        {"no more bytes", [] {
             fake_os().write_limit = 5;
             fake_os().system_messages[112] = "There is not enough space on the disk.\r\n";
         },
         "Error, couldn't unpack file to target path. ([Error 112] There is not enough space on "
         "the disk.)\n",
         false},
        {"profile folder unknown", [] { fake_os().folder_results[40] = 1; },
         "Error, couldn't runtime expand spec '{HOME}'.\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_machine();
        c.arrange();
        Outcome outcome = run_captured([] { extract({{L"a.dll", "aaa"}, {L"sub\\b.txt", "bbb"}}); });
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.err);
        if (c.aborts) {
            EXPECT_TRUE(outcome.aborted);
        } else {
            EXPECT_TRUE(outcome.exited);
            EXPECT_EQ(outcome.exit_code, 2);
        }
    }
}

}  // namespace

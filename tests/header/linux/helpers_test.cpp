// The helpers of include/tarvos_onefile.h on Linux on their own: the folder of a path in every
// shape the launcher could hand over (only '/' separates, '\' is part of a name), and the block
// of wide arguments TARVOS_ONEFILE_WMAIN gives wmain. How UTF-8 is decoded is held against a
// reference decoder by run_test.py.
#include <gtest/gtest.h>

#include <tarvos_onefile.h>

#include <cstring>
#include <string>

namespace {

TEST(HeaderFolderOf, Table) {
    struct Case {
        const char* path;
        size_t capacity;
        const char* want;  // the folder written; its length is returned
        size_t length;
    } const cases[] = {
        {"/tmp/onefile-x1Yz/app_main.so", 64, "/tmp/onefile-x1Yz", 17},
        {"/tmp/onefile-x1Yz/bin/app.so", 64, "/tmp/onefile-x1Yz/bin", 21},
        {"/home/u/.cache/tarvos-onefile/app-0123/main.so", 64, "/home/u/.cache/tarvos-onefile/app-0123", 38},
        {"/tmp/caf\xc3\xa9 \xf0\x9f\x98\x80/main.so", 64, "/tmp/caf\xc3\xa9 \xf0\x9f\x98\x80", 15},
        {"/tmp/a\\b/main.so", 64, "/tmp/a\\b", 8},  // a backslash is part of the name
        {"/tmp/dir\\main.so", 64, "/tmp", 4},
        {"/main.so", 64, "/", 1},
        {"//main.so", 64, "/", 1},
        // Exactly fitting, and one byte short: nothing written but an empty string.
        {"/abc/main.so", 5, "/abc", 4},
        {"/abc/main.so", 4, "", 0},
        {"main.so", 64, "", 0},
        {"C:\\main.so", 64, "", 0},
        {"", 64, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " capacity " + std::to_string(c.capacity));
        char folder[64];
        memset(folder, '#', sizeof folder);
        EXPECT_EQ(tarvos_onefile_folder_of(c.path, folder, c.capacity), c.length);
        EXPECT_EQ(std::string(folder), std::string(c.want));
    }
    char folder[8] = "x";
    EXPECT_EQ(tarvos_onefile_folder_of(nullptr, folder, 8), 0u);
    EXPECT_EQ(folder[0], 0);
    EXPECT_EQ(tarvos_onefile_folder_of("/a/b", nullptr, 8), 0u);
    EXPECT_EQ(tarvos_onefile_folder_of("/a/b", folder, 0), 0u);
}

TEST(HeaderFolderOf, AppFolderUsesTheRememberedPath) {
    char folder[TARVOS_ONEFILE_PATH_CAPACITY];
    tarvos_onefile_set_main_module_path(nullptr);
    EXPECT_EQ(tarvos_onefile_app_folder(folder, TARVOS_ONEFILE_PATH_CAPACITY), 0u);
    static const char kPath[] = "/tmp/onefile-9/main.so";
    tarvos_onefile_set_main_module_path(kPath);
    EXPECT_EQ(tarvos_onefile_main_module_path(), kPath);
    EXPECT_EQ(tarvos_onefile_app_folder(folder, TARVOS_ONEFILE_PATH_CAPACITY), 14u);
    EXPECT_EQ(std::string(folder), "/tmp/onefile-9");
    tarvos_onefile_set_main_module_path(nullptr);
}

TEST(HeaderWideArguments, OneBlockWithTheTerminatingNull) {
    char arg0[] = "./app";
    char arg1[] = "caf\xc3\xa9";
    char arg2[] = "\xf0\x9f\x98\x80";
    char arg3[] = "";
    char arg4[] = "\xffx";  // no UTF-8
    char* argv[] = {arg0, arg1, arg2, arg3, arg4, nullptr};
    wchar_t** out = tarvos_onefile_wide_arguments_(5, argv);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::wstring(out[0]), L"./app");
    EXPECT_EQ(std::wstring(out[1]), L"caf\u00e9");
    EXPECT_EQ(std::wstring(out[2]), L"\U0001F600");
    EXPECT_EQ(std::wstring(out[3]), L"");
    EXPECT_EQ(std::wstring(out[4]), L"\uFFFDx") << "replaced by U+FFFD";
    EXPECT_EQ(out[5], nullptr);
    // The strings live in the block, after the pointers: one free() releases everything (and
    // the address checks this test runs under catch a block too small for them).
    for (int i = 0; i < 5; ++i) {
        EXPECT_GE(reinterpret_cast<char*>(out[i]), reinterpret_cast<char*>(out + 6));
    }
    free(out);

    wchar_t** none = tarvos_onefile_wide_arguments_(0, argv);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none[0], nullptr);
    free(none);
}

}  // namespace

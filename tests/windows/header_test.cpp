// The helpers of include/tarvos_onefile.h on their own: the folder of a path in every shape the
// launcher could hand over, and the UTF-8 argument block TARVOS_ONEFILE_MAIN gives main.
#include <gtest/gtest.h>

#include <tarvos_onefile.h>

#include <string>

namespace {

TEST(HeaderFolderOf, Table) {
    struct Case {
        const wchar_t* path;
        size_t capacity;
        const wchar_t* want;  // the folder written; its length is returned
        size_t length;
    } const cases[] = {
        {L"C:\\Temp\\onefile_1_2_3\\main.dll", 64, L"C:\\Temp\\onefile_1_2_3", 21},
        {L"C:\\Temp\\onefile_1_2_3\\bin\\app.dll", 64, L"C:\\Temp\\onefile_1_2_3\\bin", 25},
        {L"\\\\?\\C:\\Temp\\x\\main.dll", 64, L"\\\\?\\C:\\Temp\\x", 13},
        {L"\\\\server\\share\\app\\main.dll", 64, L"\\\\server\\share\\app", 18},
        {L"C:/Temp/x/main.dll", 64, L"C:/Temp/x", 9},
        {L"C:\\main.dll", 64, L"C:\\", 3},
        {L"\\main.dll", 64, L"\\", 1},
        {L"D:\\caf\u00e9 \U0001F600\\main.dll", 64, L"D:\\caf\u00e9 \U0001F600", 10},
        // Exactly fitting, and one unit short: nothing written but an empty string.
        {L"C:\\abc\\main.dll", 7, L"C:\\abc", 6},
        {L"C:\\abc\\main.dll", 6, L"", 0},
        {L"main.dll", 64, L"", 0},
        {L"", 64, L"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)) + " capacity " +
                     std::to_string(c.capacity));
        wchar_t folder[64];
        wmemset(folder, L'#', 64);
        EXPECT_EQ(tarvos_onefile_folder_of(c.path, folder, c.capacity), c.length);
        EXPECT_EQ(std::wstring(folder), std::wstring(c.want));
    }
    wchar_t folder[8] = L"x";
    EXPECT_EQ(tarvos_onefile_folder_of(nullptr, folder, 8), 0u);
    EXPECT_EQ(folder[0], 0);
    EXPECT_EQ(tarvos_onefile_folder_of(L"C:\\a\\b", nullptr, 8), 0u);
    EXPECT_EQ(tarvos_onefile_folder_of(L"C:\\a\\b", folder, 0), 0u);
}

TEST(HeaderFolderOf, AppFolderUsesTheRememberedPath) {
    wchar_t folder[TARVOS_ONEFILE_PATH_CAPACITY];
    tarvos_onefile_set_main_module_path(nullptr);
    EXPECT_EQ(tarvos_onefile_app_folder(folder, TARVOS_ONEFILE_PATH_CAPACITY), 0u);
    static const wchar_t kPath[] = L"C:\\Temp\\onefile_9\\main.dll";
    tarvos_onefile_set_main_module_path(kPath);
    EXPECT_EQ(tarvos_onefile_main_module_path(), kPath);
    EXPECT_EQ(tarvos_onefile_app_folder(folder, TARVOS_ONEFILE_PATH_CAPACITY), 17u);
    EXPECT_EQ(std::wstring(folder), L"C:\\Temp\\onefile_9");
    tarvos_onefile_set_main_module_path(nullptr);
}

TEST(HeaderUtf8Arguments, OneBlockWithTheTerminatingNull) {
    wchar_t arg0[] = L"C:\\app.exe";
    wchar_t arg1[] = L"caf\u00e9";
    wchar_t arg2[] = L"\U0001F600";
    wchar_t arg3[] = L"";
    wchar_t arg4[] = {0xD800, L'x', 0};  // an unpaired surrogate, which Windows allows
    wchar_t* argv[] = {arg0, arg1, arg2, arg3, arg4, nullptr};
    char** out = tarvos_onefile_utf8_arguments_(5, argv);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out[0], "C:\\app.exe");
    EXPECT_STREQ(out[1], "caf\xc3\xa9");
    EXPECT_STREQ(out[2], "\xf0\x9f\x98\x80");
    EXPECT_STREQ(out[3], "");
    EXPECT_STREQ(out[4], "\xef\xbf\xbdx") << "replaced by U+FFFD";
    EXPECT_EQ(out[5], nullptr);
    // The strings live in the block, after the pointers: one free() releases everything.
    for (int i = 0; i < 5; ++i) {
        EXPECT_GE(out[i], reinterpret_cast<char*>(out + 6));
    }
    free(out);

    char** none = tarvos_onefile_utf8_arguments_(0, argv);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none[0], nullptr);
    free(none);
}

}  // namespace

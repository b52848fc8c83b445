// The helpers of include/tarvos_onefile.h on their own: the folder of a path in every shape the
// launcher could hand over, the UTF-8 argument block TARVOS_ONEFILE_MAIN_UTF8 gives main, and
// the ANSI one of TARVOS_ONEFILE_MAIN held against what the C runtime gives an ordinary main.
#include <gtest/gtest.h>

#include <tarvos_onefile.h>
// After the header: the test compares its conversions with the system's own.
#include <windows.h>

#include <string>
#include <vector>

#include "process_runner.h"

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

// Runs tests/windows/probes/argv_probe.c, an ordinary program with main, with ARGUMENTS; for
// each argument after argv[0], the bytes its runtime gave main and the bytes of the header's
// ANSI conversion of the same argument, both in hex.
struct ArgvComparison {
    unsigned code_page = 0;
    std::vector<std::string> runtime, header;
};

ArgvComparison compare_with_runtime(const std::wstring& arguments) {
    std::wstring program = beside_tests(L"argv_probe.exe");
    ProcessResult result = run_process(program, L"\"" + program + L"\" " + arguments);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0u) << result.err;
    ArgvComparison comparison;
    size_t at = 0;
    while (at < result.out.size()) {
        size_t end = result.out.find('\n', at);
        if (end == std::string::npos) end = result.out.size();
        std::string line = result.out.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (sscanf(line.c_str(), "acp %u", &comparison.code_page) == 1) continue;
        // "runtime HEX header HEX", either HEX empty for an empty argument.
        size_t middle = line.find(" header ");
        if (line.rfind("runtime ", 0) != 0 || middle == std::string::npos) continue;
        comparison.runtime.push_back(line.substr(8, middle - 8));
        comparison.header.push_back(line.substr(middle + 8));
    }
    return comparison;
}

std::string hex_of(const char* bytes) {
    std::string text;
    char two[3];
    for (; *bytes != 0; ++bytes) {
        snprintf(two, sizeof two, "%02x", (unsigned)(unsigned char)*bytes);
        text += two;
    }
    return text;
}

TEST(HeaderAnsiArguments, AsTheRuntimeGivesThemToAnOrdinaryMain) {
    // ASCII; characters of the ANSI code page (Windows-1252 in the test prefix: u, n and i with
    // diaeresis, the euro sign at 0x80); characters it lacks, which the runtime replaces by a
    // look-alike (a with macron, division slash, Greek capital omega, fullwidth quotation mark)
    // or by '?' (Japanese, a ligature, an emoji); an empty argument; an unpaired surrogate.
    struct Case {
        std::wstring argument;
        const char* in_1252;  // what the runtime gives in code page 1252, in hex
    } const cases[] = {
        {L"plain.lua", "706c61696e2e6c7561"},
        {L"\u00fcn\u00ef.lua", "fc6eef2e6c7561"},
        {L"\u20ac", "80"},
        {L"\u0101", "61"},
        {L"\u2215", "2f"},
        {L"\u03a9", "4f"},
        {L"x\uff02y", "782279"},
        {L"\u65e5\u672c", "3f3f"},
        {L"\ufb01", "3f"},
        {L"\U0001F600", "3f3f"},  // one per surrogate
        {L"", ""},
        {std::wstring(L"a") + wchar_t(0xD800) + L"b", "613f62"},
    };
    std::wstring arguments;
    for (const Case& c : cases) arguments += L" \"" + c.argument + L"\"";
    ArgvComparison comparison = compare_with_runtime(arguments);
    ASSERT_EQ(comparison.runtime.size(), std::size(cases));
    ASSERT_EQ(comparison.header.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("argument " + std::to_string(i + 1));
        EXPECT_EQ(comparison.header[i], comparison.runtime[i]);
        if (comparison.code_page == 1252) EXPECT_EQ(comparison.header[i], cases[i].in_1252);
    }
    EXPECT_EQ(comparison.code_page, 1252u) << "the expected bytes above were not checked";
}

TEST(HeaderAnsiArguments, OneBlockInTheAnsiCodePage) {
    wchar_t arg0[] = L"C:\\app.exe";
    wchar_t arg1[] = L"\u00fcn\u00ef.lua";
    wchar_t arg2[] = L"\u65e5";
    wchar_t* argv[] = {arg0, arg1, arg2, nullptr};
    char** out = tarvos_onefile_ansi_arguments_(3, argv);
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 3; ++i) {
        char want[64];
        ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, argv[i], -1, want, sizeof want, nullptr, nullptr), 0);
        EXPECT_EQ(hex_of(out[i]), hex_of(want));
        EXPECT_GE(out[i], reinterpret_cast<char*>(out + 4));
    }
    EXPECT_EQ(out[3], nullptr);
    free(out);
}

}  // namespace

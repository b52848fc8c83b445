// Applications written against tarvos_onefile.h, packed and run for real: a C and a C++ main
// module for each of TARVOS_ONEFILE_MAIN, TARVOS_ONEFILE_WMAIN and TARVOS_ONEFILE_MAIN_VOID,
// and a C one for TARVOS_ONEFILE_MAIN_UTF8 (tests/e2e/authors), the narrow ones also packed
// with --utf8. What their main or wmain received, whether the C runtime opens a file named by
// an argument, the folder the header's helper gives them from another translation unit, and
// the exit code that comes back whole. The wine prefix's ANSI code page is Windows-1252.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

struct AuthorsReport {
    std::vector<std::string> argv, opens;
    std::string argv_end, folder, folder_length, main_module;
};

AuthorsReport parse_authors_report(const std::string& out) {
    AuthorsReport report;
    std::istringstream lines(out);
    std::string line;
    auto take = [&](const std::string& prefix, std::string& into) {
        if (line.rfind(prefix, 0) != 0) return false;
        into = line.substr(prefix.size());
        return true;
    };
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (take("argv[argc] ", report.argv_end) || take("folder length ", report.folder_length) ||
            take("folder ", report.folder) || take("main module ", report.main_module)) {
            continue;
        }
        if (line.rfind("argv[", 0) == 0) report.argv.push_back(line.substr(line.find("] ") + 2));
        if (line.rfind("opens[", 0) == 0) report.opens.push_back(line.substr(line.find("] ") + 2));
    }
    return report;
}

// Each application, and whether its main gets UTF-8 (else the ANSI code page's bytes).
struct Application {
    const wchar_t* exe;
    bool utf8;
} const kApplications[] = {
    {L"c_main.exe", false},
    {L"cpp_main.exe", false},
    {L"c_main_utf8.exe", true},
    {L"c_wmain.exe", true},
    {L"cpp_wmain.exe", true},
    {L"c_main_utf8_code_page.exe", true},
    {L"c_main_utf8_utf8_code_page.exe", true},
};

TEST(HeaderMacros, MainAndWmainGetTheArgumentsTheFolderAndGiveTheExitCode) {
    struct Case {
        const wchar_t* arguments;
        std::vector<std::string> utf8, ansi;  // after argv[0]
        uint32_t exit_code;
    } const cases[] = {
        {L"", {}, {}, 0},
        {L"7", {"7"}, {"7"}, 7},
        // Two-byte, three-byte and four-byte (a surrogate pair in UTF-16) UTF-8 sequences; in
        // Windows-1252 the first is one byte, the others are not in the code page.
        {L"0xC0000005 caf\u00e9 \"two words\" \u65e5\u672c\u8a9e \U0001F600",
         {"0xC0000005", "caf\xc3\xa9", "two words", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
          "\xf0\x9f\x98\x80"},
         {"0xC0000005", "caf\xe9", "two words", "???", "??"},
         0xC0000005u},
        {L"0xFFFFFFFF \"\\\"quoted\\\"\"", {"0xFFFFFFFF", "\"quoted\""}, {"0xFFFFFFFF", "\"quoted\""},
         0xFFFFFFFFu},
    };
    for (const Application& application : kApplications) {
        for (const Case& c : cases) {
            SCOPED_TRACE(utf8(application.exe) + " " + utf8(c.arguments));
            const std::wstring exe = packed(application.exe);
            ProcessResult result = run_packed(exe, c.arguments);
            ASSERT_TRUE(result.finished);
            EXPECT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
            EXPECT_EQ(result.err, "");
            AuthorsReport report = parse_authors_report(result.out);

            std::vector<std::string> want = {utf8(exe)};
            const std::vector<std::string>& rest = application.utf8 ? c.utf8 : c.ansi;
            want.insert(want.end(), rest.begin(), rest.end());
            EXPECT_EQ(report.argv, want);
            EXPECT_EQ(report.argv_end, "null") << "argv[argc] must be a null pointer";

            // The main module sits at the top of the extraction directory, so its folder is
            // that directory, reached from the report's own translation unit.
            ASSERT_GT(report.main_module.size(), 9u) << result.out;
            EXPECT_EQ(report.main_module.substr(report.main_module.size() - 9), "\\main.dll");
            std::string folder = report.main_module.substr(0, report.main_module.size() - 9);
            EXPECT_EQ(folder.rfind(utf8(temp_directory()) + "\\onefile_" +
                                       std::to_string(result.process_id) + "_",
                                   0),
                      0u)
                << folder;
            EXPECT_EQ(report.folder, folder);
            int units = MultiByteToWideChar(CP_UTF8, 0, folder.c_str(), -1, nullptr, 0) - 1;
            EXPECT_EQ(report.folder_length, std::to_string(units))
                << "the length returned counts UTF-16 units without the terminator";
            EXPECT_TRUE(leftover_directories(result.process_id).empty());
        }
    }
}

// Programs with main(void), as a GUI library's examples are written, with that library's header
// (a stand-in whose names <windows.h> would take) in the same source file as the header: the
// library's own functions run, the folder helper works from another translation unit, and the
// exit code main returns comes back whole, whatever the user's arguments.
TEST(HeaderMacros, MainWithoutArgumentsRunsAndGivesTheExitCode) {
    struct Case {
        const wchar_t* exit_code_variable;  // AUTHORS_EXIT_CODE, or null for none
        const wchar_t* arguments;
        uint32_t exit_code;
    } const cases[] = {
        {nullptr, L"", 0},
        {L"AUTHORS_EXIT_CODE=7", L"ignored \"two words\"", 7},
        {L"AUTHORS_EXIT_CODE=0xC0000005", L"", 0xC0000005u},
        {L"AUTHORS_EXIT_CODE=0xFFFFFFFF", L"1", 0xFFFFFFFFu},
    };
    const std::string gui_calls =
        "gui InitWindow 640x480 stand-in\n"
        "gui ShowCursor\n"
        "gui DrawRectangleRec 10 20 300 40\n"
        "gui CloseWindow\n";
    for (const wchar_t* exe : {L"c_main_void.exe", L"cpp_main_void.exe"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(utf8(exe) + " " + utf8(c.arguments));
            std::vector<std::wstring> environment;
            if (c.exit_code_variable != nullptr) environment.push_back(c.exit_code_variable);
            ProcessResult result = run_packed(packed(exe), c.arguments, environment);
            ASSERT_TRUE(result.finished);
            EXPECT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
            EXPECT_EQ(result.err, "");
            std::string out = result.out;
            out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
            EXPECT_EQ(out.substr(0, gui_calls.size()), gui_calls) << out;
            AuthorsReport report = parse_authors_report(out);
            EXPECT_TRUE(report.argv.empty()) << out;
            ASSERT_GT(report.main_module.size(), 9u) << out;
            EXPECT_EQ(report.main_module.substr(report.main_module.size() - 9), "\\main.dll");
            EXPECT_EQ(report.folder, report.main_module.substr(0, report.main_module.size() - 9));
            EXPECT_TRUE(leftover_directories(result.process_id).empty());
        }
    }
}

// A ported program opens the files its command line names with the C runtime's fopen, which
// takes names in the ANSI code page: TARVOS_ONEFILE_MAIN gives it those, as an ordinary
// program gets them; UTF-8 arguments in an ANSI process name no such file; with --utf8 the
// code page is UTF-8 and any name opens.
TEST(HeaderMacros, TheRuntimeOpensTheFilesTheArgumentsName) {
    const std::wstring folder = temp_directory() + L"\\tarvos authors files";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring in_code_page = folder + L"\\\u00fcn\u00ef.lua";   // in Windows-1252
    const std::wstring beyond = folder + L"\\\u65e5\u672c.lua";          // not in it
    for (const std::wstring& name : {in_code_page, beyond}) {
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    struct Case {
        const wchar_t* exe;
        std::vector<std::string> opens;  // in_code_page, beyond
    } const cases[] = {
        {L"c_main.exe", {"yes", "no"}},
        {L"cpp_main.exe", {"yes", "no"}},
        {L"c_main_utf8.exe", {"no", "no"}},
        {L"c_main_utf8_code_page.exe", {"yes", "yes"}},
        {L"c_main_utf8_utf8_code_page.exe", {"yes", "yes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.exe));
        ProcessResult result =
            run_packed(packed(c.exe), L"0 \"" + in_code_page + L"\" \"" + beyond + L"\"");
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, 0u) << result.err;
        EXPECT_EQ(parse_authors_report(result.out).opens, c.opens) << result.out;
    }
    DeleteFileW(in_code_page.c_str());
    DeleteFileW(beyond.c_str());
    RemoveDirectoryW(folder.c_str());
}

}  // namespace

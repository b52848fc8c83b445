// Applications written against tarvos_onefile.h, packed and run for real: a C and a C++ main
// module for each of TARVOS_ONEFILE_MAIN and TARVOS_ONEFILE_WMAIN (tests/e2e/authors). What
// their main or wmain received, the folder the header's helper gives them from another
// translation unit, and the exit code that comes back whole.
#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

struct AuthorsReport {
    std::vector<std::string> argv;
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
    }
    return report;
}

const wchar_t* const kApplications[] = {L"c_main.exe", L"c_wmain.exe", L"cpp_main.exe",
                                        L"cpp_wmain.exe"};

TEST(HeaderMacros, MainAndWmainGetTheArgumentsTheFolderAndGiveTheExitCode) {
    struct Case {
        const wchar_t* arguments;
        std::vector<std::string> want;  // after argv[0]
        uint32_t exit_code;
    } const cases[] = {
        {L"", {}, 0},
        {L"7", {"7"}, 7},
        // Two-byte, three-byte and four-byte (a surrogate pair in UTF-16) UTF-8 sequences.
        {L"0xC0000005 caf\u00e9 \"two words\" \u65e5\u672c\u8a9e \U0001F600",
         {"0xC0000005", "caf\xc3\xa9", "two words", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
          "\xf0\x9f\x98\x80"},
         0xC0000005u},
        {L"0xFFFFFFFF \"\\\"quoted\\\"\"", {"0xFFFFFFFF", "\"quoted\""}, 0xFFFFFFFFu},
    };
    for (const wchar_t* application : kApplications) {
        for (const Case& c : cases) {
            SCOPED_TRACE(utf8(application) + " " + utf8(c.arguments));
            const std::wstring exe = packed(application);
            ProcessResult result = run_packed(exe, c.arguments);
            ASSERT_TRUE(result.finished);
            EXPECT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
            EXPECT_EQ(result.err, "");
            AuthorsReport report = parse_authors_report(result.out);

            std::vector<std::string> want = {utf8(exe)};
            want.insert(want.end(), c.want.begin(), c.want.end());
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

}  // namespace

// Quoting against the real splitter: every argument that append_argument writes comes back
// from CommandLineToArgvW unit for unit.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <random>
#include <string>
#include <vector>

#include "child/child_command_line.h"

namespace {

std::vector<std::wstring> split(const std::wstring& command_line) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(command_line.c_str(), &count);
    std::vector<std::wstring> result(arguments, arguments + count);
    LocalFree(arguments);
    return result;
}

std::wstring joined(const std::vector<std::wstring>& arguments) {
    static wchar_t command_line[CHILD_COMMAND_LINE_CAPACITY];
    command_line[0] = 0;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) wcscat(command_line, L" ");
        append_argument(command_line, arguments[i].c_str(), CHILD_COMMAND_LINE_CAPACITY);
    }
    return command_line;
}

TEST(WindowsCommandLine, HardArgumentsSurviveTheRealSplitter) {
    const std::vector<std::wstring> arguments = {
        L"C:\\Program Files\\App\\app.exe",
        L"plain",
        L"two words",
        L"tab\there",
        L"say \"hi\"",
        L"\"",
        L"C:\\My Dir\\",
        L"C:\\plain\\",
        L"a\\\\\"b",
        L"\\\\server\\share\\",
        L"trailing\\\\\\",
        L"mid\\\\dle quoted",
        L"\u65e5\u672c \u00e9",
        L"a\rb",
        L"{}[]()&|<>^%!",
    };
    EXPECT_EQ(split(joined(arguments)), arguments);
}

TEST(WindowsCommandLine, RandomArgumentsSurviveTheRealSplitter) {
    // Arguments drawn from the characters that matter to quoting; never empty, since an empty
    // argument vanishes by design.
    const wchar_t alphabet[] = L"ab \\\"\t\u00e9";
    std::mt19937 random(20261213);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::wstring> arguments = {L"C:\\x\\app.exe"};
        for (int i = 0, n = 1 + (int)(random() % 4); i < n; ++i) {
            std::wstring argument;
            for (int k = 0, length = 1 + (int)(random() % 8); k < length; ++k) {
                argument += alphabet[random() % (sizeof alphabet / sizeof alphabet[0] - 1)];
            }
            arguments.push_back(argument);
        }
        std::wstring command_line = joined(arguments);
        ASSERT_EQ(split(command_line), arguments) << "round " << round;
    }
}

}  // namespace

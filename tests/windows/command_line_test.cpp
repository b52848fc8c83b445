// Quoting against the real splitters: every argument that append_argument writes, the empty one
// included, comes back unit for unit from CommandLineToArgvW and from the C runtime's splitting
// of a real process's command line.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <random>
#include <string>
#include <vector>

#include "child/child_command_line.h"
#include "process_runner.h"

namespace {

std::vector<std::wstring> split(const std::wstring& command_line) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(command_line.c_str(), &count);
    std::vector<std::wstring> result(arguments, arguments + count);
    LocalFree(arguments);
    return result;
}

// The arguments after "arguments" as the runtime of a program built like the launcher split
// its command line (the probe writes each one as hex UTF-16 units on a line of its own).
std::vector<std::wstring> split_by_runtime(const std::wstring& arguments_text) {
    std::wstring program = beside_tests(L"probe.exe");
    ProcessResult result = run_process(program, L"\"" + program + L"\" arguments " + arguments_text);
    std::vector<std::wstring> arguments;
    if (!result.finished || result.exit_code != 0) return {L"<probe failed>"};
    std::wstring argument;
    for (size_t i = 0; i < result.out.size();) {
        if (result.out[i] == '\r') {
            ++i;
        } else if (result.out[i] == '\n') {
            arguments.push_back(argument);
            argument.clear();
            ++i;
        } else {
            argument += (wchar_t)std::stoul(result.out.substr(i, 4), nullptr, 16);
            i += 4;
        }
    }
    return arguments;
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

TEST(WindowsCommandLine, EmptyArgumentsSurviveBothSplitters) {
    const std::vector<std::wstring> cases[] = {
        {L""},
        {L"", L"x"},
        {L"x", L"", L"b"},
        {L"x", L""},
        {L"", L"", L""},
        {L"x", L"", L"b", L""},
        {L"", L"two words", L"", L"", L"C:\\My Dir\\", L""},
    };
    for (const std::vector<std::wstring>& after : cases) {
        std::vector<std::wstring> arguments = {L"C:\\x\\app.exe"};
        arguments.insert(arguments.end(), after.begin(), after.end());
        std::wstring command_line = joined(arguments);
        SCOPED_TRACE(std::string(command_line.begin(), command_line.end()));
        EXPECT_EQ(split(command_line), arguments);
        // The same text after the probe's own name and mode, as the runtime splits it.
        EXPECT_EQ(split_by_runtime(command_line.substr(command_line.find(L' ') + 1)), after);
    }
}

TEST(WindowsCommandLine, RandomArgumentsSurviveTheRealSplitter) {
    // Arguments drawn from the characters that matter to quoting, empty ones included.
    const wchar_t alphabet[] = L"ab \\\"\t\u00e9";
    std::mt19937 random(20261213);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::wstring> arguments = {L"C:\\x\\app.exe"};
        for (int i = 0, n = 1 + (int)(random() % 4); i < n; ++i) {
            std::wstring argument;
            for (int k = 0, length = (int)(random() % 9); k < length; ++k) {
                argument += alphabet[random() % (sizeof alphabet / sizeof alphabet[0] - 1)];
            }
            arguments.push_back(argument);
        }
        std::wstring command_line = joined(arguments);
        ASSERT_EQ(split(command_line), arguments) << "round " << round;
    }
}

}  // namespace

// The child's command line: quoting and escaping by the worked examples, the joining, and the
// capacity at its edge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child/child_command_line.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/capture.h"
#include "tests/unit/run_reset.h"

namespace {

// Builds a command line from a clean launcher state, with the fake platform reporting `own_path`
// as the module file name and `arguments` as the split command line; the cases show that the first
// argument never reaches the result.
std::wstring command_line_for(const std::wstring& own_path,
                              const std::vector<std::wstring>& arguments) {
    // Reset first so that fields or failing calls set by an earlier case or test do not leak into
    // this one.
    reset_launcher_state();
    fake_os().module_file_name = own_path;
    fake_os().command_line_arguments = arguments;
    return build_child_command_line();
}

// The table fixes the quoting rules. An argument is quoted when it is empty or holds a space, tab,
// line feed, vertical tab or quote, while a carriage return alone leaves it bare. Backslashes are
// doubled before a quote or before the closing quote and kept as they are elsewhere. For example,
// the argument a, two backslashes, a quote, b gets five backslashes before its quote: four for the
// two, and one that escapes the quote.
TEST(ChildCommandLine, WorkedExamples) {
    const std::wstring tool = L"C:\\Apps\\tool.exe";
    struct Case {
        const char* name;
        std::wstring own_path;
        std::vector<std::wstring> arguments;  // argv[0] as typed, then the rest
        std::wstring want;
    } const cases[] = {
        {"plain", tool, {L"tool", L"alpha", L"beta"}, L"C:\\Apps\\tool.exe alpha beta"},
        {"spaces", L"C:\\Program Files\\Tool\\tool.exe", {L"tool", L"one two", L"three"},
         L"\"C:\\Program Files\\Tool\\tool.exe\" \"one two\" three"},
        {"quotes", tool, {L"t", L"say \"hi\""}, L"C:\\Apps\\tool.exe \"say \\\"hi\\\"\""},
        {"final backslash doubled", tool, {L"t", L"C:\\My Dir\\"},
         L"C:\\Apps\\tool.exe \"C:\\My Dir\\\\\""},
        {"unquoted backslash stays", tool, {L"t", L"C:\\plain\\"}, L"C:\\Apps\\tool.exe C:\\plain\\"},
        {"inner backslash stays", tool, {L"t", L"a\\b c"}, L"C:\\Apps\\tool.exe \"a\\b c\""},
        {"backslashes before a quote", tool, {L"t", L"a\\\\\"b"},
         L"C:\\Apps\\tool.exe \"a\\\\\\\\\\\"b\""},
        {"lone quote", tool, {L"t", L"\""}, L"C:\\Apps\\tool.exe \"\\\"\""},
        // An empty argument is written as a pair of quotes wherever it stands, so that the
        // child sees it.
        {"empty argument alone", tool, {L"t", L""}, L"C:\\Apps\\tool.exe \"\""},
        {"empty argument first", tool, {L"t", L"", L"x"}, L"C:\\Apps\\tool.exe \"\" x"},
        {"empty argument in the middle", tool, {L"t", L"x", L"", L"b"}, L"C:\\Apps\\tool.exe x \"\" b"},
        {"empty argument last", tool, {L"t", L"x", L""}, L"C:\\Apps\\tool.exe x \"\""},
        {"empty arguments in a row", tool, {L"t", L"", L"", L"", L"x", L"", L""},
         L"C:\\Apps\\tool.exe \"\" \"\" \"\" x \"\" \"\""},
        {"tab", tool, {L"t", L"a\tb"}, L"C:\\Apps\\tool.exe \"a\tb\""},
        {"line feed and vertical tab", tool, {L"t", L"a\nb", L"c\vd"},
         L"C:\\Apps\\tool.exe \"a\nb\" \"c\vd\""},
        {"carriage return unquoted", tool, {L"t", L"a\rb"}, L"C:\\Apps\\tool.exe a\rb"},
        {"non-ASCII", tool, {L"t", L"\u65e5\u672c \u00e9"},
         L"C:\\Apps\\tool.exe \"\u65e5\u672c \u00e9\""},
        {"no arguments", tool, {L"tool"}, L"C:\\Apps\\tool.exe"},
        {"typed name never used", tool, {L"TOOL", L"x"}, L"C:\\Apps\\tool.exe x"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags any failure below with the case's name, since all cases share one
        // loop.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(narrow(command_line_for(c.own_path, c.arguments)), narrow(c.want));
    }
}

TEST(ChildCommandLine, CapacityEdge) {
    // The own path (16 units), a space and an argument fill the text to exactly 32767 units.
    std::wstring fits(32767 - 17, L'a');
    // 32767 - 17 = 32750 letters; one more letter makes 32768, which must abort.
    EXPECT_EQ(command_line_for(L"C:\\Apps\\tool.exe", {L"t", fits}).size(), 32767u);
    // Run in a forked child because the expected abort would otherwise end the test binary itself.
    Outcome one_more = run_captured([&] { command_line_for(L"C:\\Apps\\tool.exe", {L"t", fits + L"a"}); });
    EXPECT_TRUE(one_more.aborted);
    // Quoting counts too: the closing quote is the unit too many.
    std::wstring quoted(32767 - 17 - 2, L' ');
    // 32748 spaces plus the two quotes they force reach 32767; one more space brings the quoted
    // text to 32768.
    EXPECT_EQ(command_line_for(L"C:\\Apps\\tool.exe", {L"t", quoted}).size(), 32767u);
    EXPECT_TRUE(run_captured([&] {
                    command_line_for(L"C:\\Apps\\tool.exe", {L"t", quoted + L" "});
                }).aborted);
}

// Each step resets the state so that exactly one platform call is set to fail, then checks that
// the failure aborts the forked child.
TEST(ChildCommandLine, SplittingOrOwnPathFailureEndsTheProcess) {
    reset_launcher_state();
    fake_os().failing_call["CommandLineToArgvW"] = 1;
    EXPECT_TRUE(run_captured([] { build_child_command_line(); }).aborted);
    reset_launcher_state();
    fake_os().failing_call["GetModuleFileNameW"] = 1;
    EXPECT_TRUE(run_captured([] { build_child_command_line(); }).aborted);
}

}  // namespace

// Environment access against the real process environment.
#include <gtest/gtest.h>

#include <windows.h>
#include <stdlib.h>

#include <string>

#include "paths/environment.h"
#include "process_runner.h"

namespace {

std::wstring take(wchar_t* value) {
    std::wstring text = value != nullptr ? value : L"<absent>";
    free(value);
    return text;
}

std::wstring read_directly(const wchar_t* name) {
    static wchar_t buffer[32768];
    DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
    return n == 0 ? L"<absent>" : std::wstring(buffer, n);
}

TEST(WindowsEnvironment, SetGetUnsetThroughTheRealEnvironment) {
    env_unset("TARVOS_TEST_VALUE");
    EXPECT_EQ(take(env_get("TARVOS_TEST_VALUE")), L"<absent>");
    env_set("TARVOS_TEST_VALUE", L"caf\u00e9 \u65e5\u672c");
    EXPECT_EQ(read_directly(L"TARVOS_TEST_VALUE"), L"caf\u00e9 \u65e5\u672c");
    EXPECT_EQ(take(env_get("TARVOS_TEST_VALUE")), L"caf\u00e9 \u65e5\u672c");
    EXPECT_EQ(take(env_get("tarvos_test_value")), L"caf\u00e9 \u65e5\u672c")
        << "Windows names ignore case";
    SetEnvironmentVariableW(L"TARVOS_TEST_VALUE", L"");
    EXPECT_EQ(take(env_get("TARVOS_TEST_VALUE")), L"<absent>") << "empty counts as absent";
    env_unset("TARVOS_TEST_VALUE");
    EXPECT_EQ(read_directly(L"TARVOS_TEST_VALUE"), L"<absent>");
}

// Wine's SetEnvironmentVariableW cuts values at 32766 units, so the longest value the platform
// keeps is handed to a real process in its environment block and read there by env_get.
TEST(WindowsEnvironment, LongestValueReadsBackWhole) {
    std::wstring program = beside_tests(L"probe.exe");
    ProcessResult whole = run_process(program, L"probe env-length",
                                      {L"TARVOS_TEST_LONG=" + std::wstring(32767, L'v')});
    ASSERT_TRUE(whole.finished);
    EXPECT_EQ(whole.exit_code, 32767u);
    ProcessResult empty = run_process(program, L"probe env-length", {L"TARVOS_TEST_LONG="});
    EXPECT_EQ(empty.exit_code, (uint32_t)-1) << "an empty value reads as absent";
}

}  // namespace

// Spec expansion against the real system's folders, time and environment.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <regex>
#include <string>

#include "paths/environment.h"
#include "paths/spec_expansion.h"

namespace {

// Strips every trailing backslash so system paths compare with expansions; for example "C:\Temp\"
// from GetTempPathW becomes "C:\Temp".
std::wstring without_trailing_backslashes(std::wstring path) {
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

std::wstring expanded(const wchar_t* spec) {
    // Static buffer of 4096 units, the capacity passed below; the returned wstring copies it
    // before the next call reuses it.
    static wchar_t output[4096];
    EXPECT_TRUE(expand_spec(output, spec, 4096)) << "spec expands";
    return output;
}

// Truncates each UTF-16 unit to one char; used only for failure messages and the regex check.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(WindowsSpecExpansion, FoldersComeFromTheSystem) {
    wchar_t temp[MAX_PATH + 1], profile[MAX_PATH], local[MAX_PATH];
    // GetTempPathW's result ends with a backslash, so the buffer is given one unit more than
    // MAX_PATH.
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, profile), S_OK);
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, local), S_OK);
    EXPECT_EQ(expanded(L"{TEMP}"), without_trailing_backslashes(temp));
    EXPECT_EQ(expanded(L"{HOME}"), without_trailing_backslashes(profile));
    EXPECT_EQ(expanded(L"{CACHE_DIR}\\x"), without_trailing_backslashes(local) + L"\\x");
}

TEST(WindowsSpecExpansion, DirectorySpecTwiceInOneProcessGivesOnePath) {
    // The time and random variables are unset and the parent is set to this process's id; the two
    // expansions, 5 ms apart, must still agree.
    env_unset("TARVOS_ONEFILE_TIME_US");
    env_unset("TARVOS_ONEFILE_RANDOM");
    env_set("TARVOS_ONEFILE_PARENT", std::to_wstring(GetCurrentProcessId()).c_str());
    std::wstring first = expanded(DIRECTORY_SPEC);
    Sleep(5);
    std::wstring second = expanded(DIRECTORY_SPEC);
    EXPECT_EQ(first, second);
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    // The expected shape is temp, "\onefile_", this process id, "_", then six digits, an
    // underscore and 11 units of letters, digits, "_" or "-".
    std::wstring prefix = without_trailing_backslashes(temp) + L"\\onefile_" +
                          std::to_wstring(GetCurrentProcessId()) + L"_";
    ASSERT_EQ(first.compare(0, prefix.size(), prefix), 0) << narrow(first);
    EXPECT_TRUE(std::regex_match(narrow(first.substr(prefix.size())),
                                 std::regex(R"(\d{6}_[A-Za-z0-9_-]{11})")))
        << narrow(first);
    // Cleared so later tests in this process do not see the parent variable.
    env_unset("TARVOS_ONEFILE_PARENT");
}

}  // namespace

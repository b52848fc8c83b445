// Many packed runs at once: each must get its own extraction directory, its own exit code back
// whole, and leave nothing behind, while all of them share one temp directory, one wineserver
// and a machine that may be busy with other work. No timing is asserted; the timeout only
// keeps a hung run from hanging the suite.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

// All runs together may take this long on a loaded two-core machine under wine.
constexpr uint32_t ALL_RUNS_TIMEOUT_MS = 600000;

// Every extraction directory name in the temp directory, whoever made it.
std::set<std::wstring> extraction_directories() {
    std::set<std::wstring> found;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((temp_directory() + L"\\onefile_*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        found.insert(entry.cFileName);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return found;
}

// Distinct 32-bit codes, half of them with the top bit set (odd multiples of a constant that
// spreads them over the whole range); none is 259, which reads as "still running".
uint32_t exit_code_for(int run) { return 0x9E3779B9u * (uint32_t)(2 * run + 1); }

TEST(EndToEndLoad, ThirtyTwoRunsAtOnceEachGetTheirOwnCodeAndDirectory) {
    constexpr int RUNS = 32;
    const std::wstring exe = packed(L"hello.exe");
    const std::set<std::wstring> before = extraction_directories();

    std::vector<StartedProcess> started;
    for (int run = 0; run < RUNS; ++run) {
        wchar_t argument[16];
        swprintf(argument, 16, L"0x%08X", exit_code_for(run));
        started.push_back(start_process(exe, L"\"" + exe + L"\" " + argument));
        EXPECT_NE(started.back().process, nullptr) << "run " << run << " did not start";
    }

    const ULONGLONG deadline = GetTickCount64() + ALL_RUNS_TIMEOUT_MS;
    std::set<std::string> directories;
    for (int run = 0; run < RUNS; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ULONGLONG now = GetTickCount64();
        ProcessResult result =
            finish_process(started[run], now < deadline ? (uint32_t)(deadline - now) : 0);
        // No ASSERT inside the loop: every run is waited for (or killed) and its files read.
        EXPECT_TRUE(result.finished) << "not started, or still running after the deadline";
        if (!result.finished) continue;
        EXPECT_EQ(result.exit_code, exit_code_for(run)) << result.out << result.err;
        EXPECT_EQ(result.err, "");
        // The main module sits directly in this run's own directory, named for its parent.
        const std::string main_module = parse_report(result.out).main_module;
        const std::string own_prefix =
            utf8(temp_directory()) + "\\onefile_" + std::to_string(result.process_id) + "_";
        EXPECT_EQ(main_module.rfind(own_prefix, 0), 0u) << main_module;
        const size_t last_backslash = main_module.find_last_of('\\');
        if (last_backslash == std::string::npos) {
            ADD_FAILURE() << "no main module path in the output: " << result.out;
            continue;
        }
        EXPECT_EQ(main_module.substr(last_backslash), "\\app_main.dll");
        directories.insert(main_module.substr(0, last_backslash));
        EXPECT_TRUE(leftover_directories(result.process_id).empty());
    }
    EXPECT_EQ(directories.size(), (size_t)RUNS) << "every run unpacks into a directory of its own";

    std::vector<std::wstring> new_ones;
    for (const std::wstring& name : extraction_directories()) {
        if (before.count(name) == 0) new_ones.push_back(name);
    }
    EXPECT_TRUE(new_ones.empty()) << new_ones.size() << " extraction directories left, first "
                                  << utf8(new_ones.empty() ? L"" : new_ones[0]);
}

}  // namespace

// Program path resolution against the fake: prefix rules, short directory parts, the caches
// and the absolute form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paths/bounded_text.h"
#include "paths/program_path.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/capture.h"
#include "tests/unit/run_reset.h"

namespace {

// The buffer is prefilled with '#' and is 8 units longer than the capacity passed. The returned
// string ends at the first terminator the call wrote.
std::wstring resolved(const std::wstring& source, size_t capacity = 4097) {
    std::vector<wchar_t> buffer(capacity + 8, L'#');
    resolve_final_path(buffer.data(), source.c_str(), capacity, true);
    return buffer.data();
}

// "\\?\" before a drive path is removed, "\\?\UNC\srv\share\app.exe" becomes
// "\\srv\share\app.exe", and a volume-name path keeps its prefix. A source that cannot be opened
// comes back exactly as given.
TEST(ProgramPath, FinalPathPrefixRules) {
    struct Case {
        const char* name;
        std::wstring source;
        std::wstring reported;  // empty: the file cannot be opened
        std::wstring want;
    } const cases[] = {
        {"drive prefix", L"C:\\link\\app.exe", L"\\\\?\\C:\\dir\\app.exe", L"C:\\dir\\app.exe"},
        {"network share", L"\\\\srv\\share\\app.exe", L"\\\\?\\UNC\\srv\\share\\app.exe",
         L"\\\\srv\\share\\app.exe"},
        {"prefix over the source itself", L"rel\\app.exe", L"\\\\?\\rel\\app.exe",
         L"rel\\app.exe"},
        {"volume name stays", L"C:\\v\\app.exe",
         L"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\app.exe",
         L"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\app.exe"},
        {"unopenable source unchanged", L"\\\\?\\C:\\gone\\app.exe", L"",
         L"\\\\?\\C:\\gone\\app.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_launcher_state();
        if (!c.reported.empty()) fake_os().final_paths[c.source] = c.reported;
        EXPECT_EQ(narrow(resolved(c.source)), narrow(c.want));
    }
}

// When the platform lacks the final-path call, or the call fails, the source is returned. The
// failure was set for one call, so the third resolution gets the final path.
TEST(ProgramPath, FinalPathFallbacksAndBounds) {
    reset_launcher_state();
    fake_os().final_paths[L"C:\\a.exe"] = L"\\\\?\\C:\\b.exe";
    fake_os().has_final_path_function = false;
    EXPECT_EQ(narrow(resolved(L"C:\\a.exe")), "C:\\a.exe") << "system without the call";
    fake_os().has_final_path_function = true;
    fake_os().failing_call["GetFinalPathNameByHandleW"] = 1;
    EXPECT_EQ(narrow(resolved(L"C:\\a.exe")), "C:\\a.exe") << "call that fails";
    EXPECT_EQ(narrow(resolved(L"C:\\a.exe")), "C:\\b.exe");
    // Each of the three resolutions opened the file, including the one without the call and the
    // one whose call failed, and each handle was closed.
    EXPECT_EQ(fake_os().call_counts["CloseHandle"], 3) << "each handle is closed";

    // Without resolution nothing is asked.
    fake_os().calls.clear();
    wchar_t copy[16];
    // With resolution off the source is only copied, bounded by 16 units.
    resolve_final_path(copy, L"C:\\a.exe", 16, false);
    EXPECT_STREQ(copy, L"C:\\a.exe");
    EXPECT_TRUE(fake_os().calls.empty());

    // A final path that does not fit ends the process.
    fake_os().final_paths[L"C:\\a.exe"] = L"\\\\?\\C:\\" + std::wstring(3000, L'x');
    // A final path of over 3000 units cannot fit in a capacity of 2048, so the process aborts
    // rather than returning a cut path.
    EXPECT_TRUE(run_captured([] { resolved(L"C:\\a.exe", 2048); }).aborted);
}

// Whether the final-path call is missing or fails, the same prefix rules apply to the source text
// itself. Each attempt opens the file once and closes exactly one handle.
TEST(ProgramPath, PrefixRulesApplyToTheSourceWhenThereIsNoFinalPath) {
    struct Case {
        const char* name;
        std::wstring source;
        std::wstring want;
    } const cases[] = {
        {"drive prefix", L"\\\\?\\C:\\x\\app.exe", L"C:\\x\\app.exe"},
        {"network share", L"\\\\?\\UNC\\srv\\share\\app.exe", L"\\\\srv\\share\\app.exe"},
        {"plain path", L"C:\\x\\app.exe", L"C:\\x\\app.exe"},
        {"volume name stays", L"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\app.exe",
         L"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\app.exe"},
    };
    for (const Case& c : cases) {
        for (int missing_call = 0; missing_call <= 1; ++missing_call) {
            SCOPED_TRACE(std::string(c.name) + (missing_call ? ", system without the call"
                                                             : ", call that fails"));
            reset_launcher_state();
            fake_os().files[c.source] = FakeFile{};  // the file opens
            if (missing_call) {
                fake_os().has_final_path_function = false;
            } else {
                fake_os().failing_call["GetFinalPathNameByHandleW"] = 1;
            }
            EXPECT_EQ(narrow(resolved(c.source)), narrow(c.want));
            EXPECT_EQ(fake_os().call_counts["CloseHandle"], 1);
        }
    }
}

// Only the part before the last backslash is shortened; the last component is kept as written. So
// "C:\Program Files\Long Name.exe" becomes "C:\PROGRA~1\Long Name.exe" even though the whole path
// has a short form. A path with no backslash is asked for whole.
TEST(ProgramPath, ShortDirectoryPart) {
    struct Case {
        const char* name;
        std::wstring path;
        std::wstring want;
        std::string query;
    } const cases[] = {
        {"directory shortened, last component kept", L"C:\\Program Files\\Long Name.exe",
         L"C:\\PROGRA~1\\Long Name.exe", "C:\\Program Files"},
        {"no backslash: the whole path is asked", L"Program Files", L"PROGRA~1", "Program Files"},
        {"trailing backslash comes back", L"C:\\Program Files\\", L"C:\\PROGRA~1\\",
         "C:\\Program Files"},
        {"no short form: unchanged", L"C:\\missing\\app.exe", L"C:\\missing\\app.exe",
         "C:\\missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_launcher_state();
        fake_os().short_paths[L"C:\\Program Files"] = L"C:\\PROGRA~1";
        fake_os().short_paths[L"Program Files"] = L"PROGRA~1";
        fake_os().short_paths[L"C:\\Program Files\\Long Name.exe"] = L"C:\\PROGRA~1\\LONGNA~1.EXE";
        std::vector<wchar_t> path(4097);
        copy_wide_bounded(path.data(), c.path.c_str(), 4097);
        shorten_directory_part(path.data(), 4097);
        EXPECT_EQ(narrow(path.data()), narrow(c.want));
        // The first call is the size query: the trailing " 0" is the buffer length passed, which
        // asks GetShortPathNameW only for the length it needs.
        EXPECT_EQ(fake_os().calls.front(), "GetShortPathNameW " + c.query + " 0");
    }
}

// True gives the resolved form with its directory shortened; false gives the module file name as
// reported. Each form is computed once and then served from its cache.
TEST(ProgramPath, ProgramPathIsComputedOnceForEachForm) {
    reset_launcher_state();
    fake_os().module_file_name = L"C:\\Program Files\\App\\app.exe";
    fake_os().final_paths[L"C:\\Program Files\\App\\app.exe"] =
        L"\\\\?\\C:\\Program Files\\App\\app.exe";
    fake_os().short_paths[L"C:\\Program Files\\App"] = L"C:\\PROGRA~1\\App";
    const wchar_t* resolved_path = get_program_path(true);
    EXPECT_EQ(narrow(resolved_path), "C:\\PROGRA~1\\App\\app.exe");
    EXPECT_EQ(narrow(get_program_path(false)), "C:\\Program Files\\App\\app.exe");
    size_t calls = fake_os().calls.size();
    // Returning the same pointer shows the cached buffer itself is handed out again.
    EXPECT_EQ(get_program_path(true), resolved_path);
    get_program_path(false);
    EXPECT_EQ(fake_os().calls.size(), calls) << "cached: no new platform calls";
}

// A module file name longer than the buffer counts as a failure, as does a failing
// GetModuleFileNameW. Both abort, whichever form is asked for.
TEST(ProgramPath, ProgramPathThatCannotBeHadEndsTheProcess) {
    reset_launcher_state();
    fake_os().module_file_name = L"C:\\" + std::wstring(4100, L'x');
    EXPECT_TRUE(run_captured([] { get_program_path(false); }).aborted) << "cut short";
    reset_launcher_state();
    fake_os().failing_call["GetModuleFileNameW"] = 1;
    EXPECT_TRUE(run_captured([] { get_program_path(true); }).aborted) << "failed";
}

// A relative path is joined to the current directory, "C:\cwd" in the fake. An empty path aborts.
// "C:\" plus 4090 units plus "\too_long" comes to 4102 units, more than the 4096 available, so
// that also aborts.
TEST(ProgramPath, FullPath) {
    reset_launcher_state();
    wchar_t path[4096] = L"T\\onefile_1";
    make_full_path(path, 4096);
    EXPECT_STREQ(path, L"C:\\cwd\\T\\onefile_1");
    wchar_t empty[4096] = L"";
    EXPECT_TRUE(run_captured([&] { make_full_path(empty, 4096); }).aborted);
    fake_os().current_directory = L"C:\\" + std::wstring(4090, L'c');
    wchar_t relative[4096] = L"too_long";
    EXPECT_TRUE(run_captured([&] { make_full_path(relative, 4096); }).aborted);
}

}  // namespace

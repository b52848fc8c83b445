// The example application packed with --cache (make_apps: hello_cached.exe), run for real: the
// first start unpacks into {CACHE_DIR}\tarvos-onefile\hello_cached-{PAYLOAD_ID} and leaves it,
// later starts use it untouched, every start runs the application in its own process, damage
// is noticed and repaired (after a restart of the system, damage that kept the files' sizes
// too), starts that race each other all succeed and leave one directory, and
// what starts that died left is removed by a later start.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>
#include <aclapi.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tree_markers.h"

namespace {

std::string first_line(const std::wstring& path) {
    std::ifstream in(path.c_str());
    std::string text;
    std::getline(in, text);
    return text;
}

std::wstring widen(const std::string& text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), (int)text.size(), &out[0], n);
    return out;
}

std::wstring cache_root() {
    wchar_t folder[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, folder);
    return std::wstring(folder) + L"\\tarvos-onefile";
}

std::wstring cache_directory() {
    return cache_root() + L"\\hello_cached-" + widen(first_line(packed(L"hello_cached.payload_id")));
}

// Names in `folder` that start with `prefix`, without "." and "..".
std::vector<std::wstring> names_starting(const std::wstring& folder, const std::wstring& prefix) {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"\\" + prefix + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") found.push_back(name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return found;
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

uint64_t write_time(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return ((uint64_t)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// Runs hello_cached.exe and checks that the application saw its world from the cache. `arguments`
// are two words: "sleep 1000" gives the removals beside the application the time to finish.
ProcessResult run_cached(const char* label, const wchar_t* arguments = L"one two") {
    SCOPED_TRACE(label);
    ProcessResult result = run_packed(packed(L"hello_cached.exe"), arguments);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    Report report = parse_report(result.out);
    EXPECT_EQ(report.main_module, utf8(cache_directory()) + "\\app_main.dll");
    EXPECT_EQ(report.argv.size(), 3u);
    EXPECT_EQ(report.library, "Hello from greeting.dll");
    EXPECT_EQ(report.data, "This line comes from data\\message.txt inside the packed application.");
    // One process: run_code runs in the process that was started, which is its own parent.
    EXPECT_EQ(report.process, std::to_string(result.process_id)) << "a second process ran the application";
    EXPECT_EQ(report.env["TARVOS_ONEFILE_PARENT"], std::to_string(result.process_id));
    EXPECT_EQ(report.env["TARVOS_ONEFILE_RANDOM"], "<absent>");
    EXPECT_EQ(report.argv.at(0), utf8(packed(L"hello_cached.exe")));
    // The C runtime the application shares with the launcher sees the three variables too.
    for (const char* name : {"TARVOS_ONEFILE_PARENT", "TARVOS_ONEFILE_DIRECTORY", "TARVOS_ORIGINAL_ARGV0"}) {
        EXPECT_EQ(report.crt[name], report.env[name]) << name;
        EXPECT_NE(report.crt[name], "<absent>") << name;
    }
    return result;
}

class CachedRun : public ::testing::Test {
protected:
    void SetUp() override { remove_tree(cache_root()); }
    void TearDown() override { remove_tree(cache_root()); }
};

TEST_F(CachedRun, FirstStartLeavesTheDirectoryLaterStartsUseItUntouched) {
    run_cached("first start");
    const std::wstring directory = cache_directory();
    ASSERT_TRUE(exists(directory + L"\\.tarvos-onefile-stamp"));
    EXPECT_EQ(names_starting(cache_root(), L""), std::vector<std::wstring>{directory.substr(cache_root().size() + 1)})
        << "no sibling left";
    const std::wstring files[] = {L"\\app_main.dll", L"\\greeting.dll", L"\\data\\message.txt",
                                  L"\\.tarvos-onefile-stamp"};
    std::vector<uint64_t> before;
    for (const std::wstring& file : files) before.push_back(write_time(directory + file));
    Sleep(50);
    run_cached("second start");
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(write_time(directory + files[i]), before[i]) << utf8(files[i]) << " was written again";
    }
}

// Under wine every program starts as administrator, so a --cache executable started from a
// shell unpacks afresh at each start. The starter shipped for trying it (start-as-user.exe),
// itself started as wine starts programs, starts it with the limited token: the first start
// makes the cache, the second uses it untouched, and the exit code comes back through it.
TEST_F(CachedRun, TheShippedStarterRunsItAsAUserStartsItAndTheCacheIsUsed) {
    const std::wstring starter = beside_tests(L"start-as-user.exe");
    const std::wstring exe = packed(L"hello_cached.exe");
    const std::wstring command_line = L"\"" + starter + L"\" \"" + exe + L"\" one two";
    std::vector<uint64_t> stamp_written;
    for (const char* label : {"first start", "second start"}) {
        SCOPED_TRACE(label);
        StartedProcess started = start_process(starter, command_line, {}, false, true);
        ProcessResult result = finish_process(started, 30000);
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
        Report report = parse_report(result.out);
        EXPECT_EQ(report.main_module, utf8(cache_directory()) + "\\app_main.dll") << result.out << result.err;
        EXPECT_EQ(report.argv, (std::vector<std::string>{utf8(exe), "one", "two"}));
        stamp_written.push_back(write_time(cache_directory() + L"\\.tarvos-onefile-stamp"));
        Sleep(50);
    }
    EXPECT_NE(stamp_written[0], 0u);
    EXPECT_EQ(stamp_written[1], stamp_written[0]) << "the second start used the cache as it was";

    // Started the same way without the starter, as a shell starts it: no cache is used.
    remove_tree(cache_root());
    StartedProcess direct = start_process(exe, L"\"" + exe + L"\" one two", {}, false, true);
    ProcessResult result = finish_process(direct, 30000);
    EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
    EXPECT_NE(parse_report(result.out).main_module, utf8(cache_directory()) + "\\app_main.dll");
    EXPECT_FALSE(exists(cache_directory()));

    // Its own failures: nothing to start, and a program that cannot be started.
    StartedProcess bare = start_process(starter, L"\"" + starter + L"\"", {}, false, true);
    result = finish_process(bare, 30000);
    EXPECT_EQ(result.exit_code, 2u);
    EXPECT_EQ(result.err.rfind("usage: start-as-user PROGRAM", 0), 0u) << result.err;
    StartedProcess missing = start_process(starter, L"\"" + starter + L"\" \"C:\\no such folder\\x.exe\"", {},
                                           false, true);
    result = finish_process(missing, 30000);
    EXPECT_EQ(result.exit_code, 127u);
    EXPECT_EQ(result.err.rfind("start-as-user: cannot start \"C:\\no such folder\\x.exe\": ", 0), 0u) << result.err;
}

// The directory's owner is the user, so that the ownership check at later starts passes. The
// access list the launcher asks for (one entry, protected) is not observable here: wine keeps
// no security descriptor of its own for files and reports a made-up list instead, so the
// private creation is checked through the fake (CachedRun.TheDirectoryIsPrivateFromItsCreation).
TEST_F(CachedRun, EmptyArgumentsReachTheApplicationAsTheyAre) {
    for (const char* label : {"first start", "later start"}) {
        SCOPED_TRACE(label);
        ProcessResult result = run_packed(packed(L"hello_cached.exe"), L"\"\" x \"\"");
        EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
        EXPECT_EQ(parse_report(result.out).argv,
                  (std::vector<std::string>{utf8(packed(L"hello_cached.exe")), "", "x", ""}));
    }
}

TEST_F(CachedRun, DirectoryIsOwnedByTheUser) {
    run_cached("first start");
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE user_buffer[256];
    DWORD needed = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user_buffer, sizeof user_buffer, &needed));
    CloseHandle(token);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(cache_directory().c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                    nullptr, nullptr, nullptr, &descriptor),
              (DWORD)ERROR_SUCCESS);
    EXPECT_TRUE(EqualSid(owner, ((TOKEN_USER*)user_buffer)->User.Sid));
    LocalFree(descriptor);
    run_cached("second start, after the ownership check");
}

// Started as administrator while the user's other programs run limited (Run as administrator,
// an installer's "launch now"; wine starts every program so unless started with the limited
// token, as run_packed does), the same executable loads nothing from the user's cache, which
// those programs can change: it unpacks into a fresh directory below the temporary directory,
// runs the application there in a second process, and removes it. The cache stays as it was.
// (The directory's access list for administrators alone is checked through the fake: wine keeps
// none of its own.)
TEST_F(CachedRun, StartedAsAdministratorItRunsFromAFreshDirectoryAndLeavesTheCacheAlone) {
    run_cached("a start as the user");
    const std::wstring stamp = cache_directory() + L"\\.tarvos-onefile-stamp";
    const uint64_t stamped = write_time(stamp);
    ASSERT_NE(stamped, 0u);
    // One that reports its world, and one that exits at once with a code of its own.
    for (const wchar_t* arguments : {L"one two", L"7"}) {
        StartedProcess started = start_process(packed(L"hello_cached.exe"),
                                               L"\"" + packed(L"hello_cached.exe") + L"\" " + arguments, {}, false,
                                               true);
        ProcessResult result = finish_process(started, 60000);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, arguments[0] == L'7' ? 7u : 0u) << result.out << result.err;
        EXPECT_EQ(result.err, "");
        if (arguments[0] == L'o') {
            Report report = parse_report(result.out);
            const std::string fresh = utf8(temp_directory()) + "\\onefile_" + std::to_string(result.process_id) + "_";
            EXPECT_EQ(report.main_module.rfind(fresh, 0), 0u) << report.main_module;
            EXPECT_NE(report.process, std::to_string(result.process_id)) << "the application runs in a child";
            EXPECT_EQ(report.data, "This line comes from data\\message.txt inside the packed application.");
        }
        EXPECT_EQ(leftover_directories(result.process_id), std::vector<std::wstring>{}) << "removed at the end";
    }
    EXPECT_EQ(names_starting(cache_root(), L""), std::vector<std::wstring>{cache_directory().substr(cache_root().size() + 1)});
    EXPECT_EQ(write_time(stamp), stamped) << "the cache was not touched";
    run_cached("the user's start after them");
}

TEST_F(CachedRun, DamageIsNoticedAndRepaired) {
    struct Case {
        const char* name;
        void (*damage)(const std::wstring& directory);
    } const cases[] = {
        {"deleted DLL", [](const std::wstring& d) { DeleteFileW((d + L"\\greeting.dll").c_str()); }},
        {"truncated data file", [](const std::wstring& d) {
             HANDLE file = CreateFileW((d + L"\\data\\message.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                       TRUNCATE_EXISTING, 0, nullptr);
             CloseHandle(file);
         }},
    };
    run_cached("first start");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage(cache_directory());
        // What was moved aside is removed beside the application, which lives long enough here.
        run_cached(c.name, L"sleep 1000");
        EXPECT_TRUE(exists(cache_directory() + L"\\greeting.dll"));
        EXPECT_TRUE(exists(cache_directory() + L"\\.tarvos-onefile-stamp"));
        EXPECT_EQ(names_starting(cache_root(), L"").size(), 1u) << "nothing beside the directory";
    }
}

// What stands at the directory's name and no start made (a folder of the user's, a directory
// whose stamp was deleted) stays whole over two starts, and each start says so.
TEST_F(CachedRun, FoldersAtTheFinalNameThatNoStartMadeStayWhole) {
    struct Case {
        const char* name;
        void (*arrange)(const std::wstring& directory);
    } const cases[] = {
        {"a folder of the user's",
         [](const std::wstring& d) {
             CreateDirectoryW(cache_root().c_str(), nullptr);
             ASSERT_TRUE(CreateDirectoryW(d.c_str(), nullptr));
             ASSERT_TRUE(CreateDirectoryW((d + L"\\sub").c_str(), nullptr));
             write_marker(d + L"\\thesis.txt");
             write_marker(d + L"\\sub\\notes.txt");
         }},
        {"the cache with its stamp deleted",
         [](const std::wstring& d) {
             run_cached("first start");
             ASSERT_TRUE(DeleteFileW((d + L"\\.tarvos-onefile-stamp").c_str()));
             ASSERT_TRUE(CreateDirectoryW((d + L"\\sub").c_str(), nullptr));
             write_marker(d + L"\\thesis.txt");
             write_marker(d + L"\\sub\\notes.txt");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(cache_root());
        const std::wstring directory = cache_directory();
        c.arrange(directory);
        ASSERT_FALSE(HasFatalFailure());
        for (int start = 0; start < 2; ++start) {
            ProcessResult result = run_packed(packed(L"hello_cached.exe"), L"one two");
            EXPECT_EQ(result.exit_code, 2u);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "Error, cached directory '" + utf8(directory) +
                                      "' was not made by this launcher; move it elsewhere or remove it, then start "
                                      "the application again.\r\n");
        }
        EXPECT_TRUE(marker_intact(directory + L"\\thesis.txt"));
        EXPECT_TRUE(marker_intact(directory + L"\\sub\\notes.txt"));
        EXPECT_EQ(names_starting(cache_root(), L"").size(), 1u) << "nothing moved aside or made beside it";
    }
}

// The first 32 bytes of the stamp of `directory`: its magic and when its files were written (the
// system time, the time since the start, the count of starts, which wine does not keep).
std::string stamp_head(const std::wstring& directory) {
    std::ifstream in((directory + L"\\.tarvos-onefile-stamp").c_str(), std::ios::binary);
    std::string head(32, '\0');
    in.read(&head[0], 32);
    return in ? head : std::string();
}

// The system cannot be started again here: the stamp is made to say that its files were written
// in an earlier run of the system, its time since the start there being longer than any now.
void pretend_written_before_a_restart(const std::wstring& directory) {
    std::string head = stamp_head(directory);
    ASSERT_EQ(head.substr(0, 8), "TVSTAMP4");
    head.replace(8, 16, std::string(8, '\x01') + std::string(8, '\xff'));
    std::fstream out((directory + L"\\.tarvos-onefile-stamp").c_str(), std::ios::binary | std::ios::in | std::ios::out);
    out.write(head.data(), 24);
    ASSERT_TRUE(out.good());
}

// Overwrites `path` with zeros, keeping its size: what a power loss leaves of a file whose size
// reached the disk and whose content did not.
void zero_content(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary | std::ios::ate);
    std::streamoff size = in.tellg();
    in.close();
    ASSERT_GT(size, 0);
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::in | std::ios::out);
    out.write(std::string((size_t)size, '\0').data(), size);
    ASSERT_TRUE(out.good());
}

TEST_F(CachedRun, AfterARestartTheFilesAreComparedOnceAndOnesThatLostTheirContentAreReplaced) {
    run_cached("first start");
    const std::wstring directory = cache_directory();
    std::string head = stamp_head(directory);
    ASSERT_EQ(head.substr(0, 8), "TVSTAMP4");
    EXPECT_NE(head.substr(8, 16), std::string(16, '\0')) << "written in this run of the system, not yet checked";

    pretend_written_before_a_restart(directory);
    const uint64_t library_written = write_time(directory + L"\\greeting.dll");
    Sleep(50);
    run_cached("after a restart, the files intact");
    EXPECT_EQ(stamp_head(directory), "TVSTAMP4" + std::string(24, '\0')) << "found on the disk";
    EXPECT_EQ(write_time(directory + L"\\greeting.dll"), library_written) << "used as it was";

    pretend_written_before_a_restart(directory);
    zero_content(directory + L"\\greeting.dll");
    // Without the comparison the library of zeros would not load. What was moved aside is
    // removed beside the application, which lives long enough here.
    run_cached("after a restart, a library of zeros", L"sleep 1000");
    head = stamp_head(directory);
    EXPECT_EQ(head.substr(0, 8), "TVSTAMP4");
    EXPECT_NE(head.substr(8, 16), std::string(16, '\0')) << "unpacked anew in this run of the system";
    EXPECT_EQ(names_starting(cache_root(), L"").size(), 1u) << "nothing beside the directory";
    const uint64_t stamp_written = write_time(directory + L"\\.tarvos-onefile-stamp");
    Sleep(50);
    run_cached("a later start in the same run of the system");
    EXPECT_EQ(write_time(directory + L"\\.tarvos-onefile-stamp"), stamp_written) << "compared nothing, marked nothing";
}

TEST_F(CachedRun, EightFirstStartsAtOnceAllSucceedAndLeaveOneDirectory) {
    std::vector<ProcessResult> results(8);
    std::vector<std::thread> starts;
    for (ProcessResult& result : results) {
        starts.emplace_back([&result] { result = run_packed(packed(L"hello_cached.exe"), L"one two"); });
    }
    for (std::thread& start : starts) start.join();
    for (const ProcessResult& result : results) {
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
        EXPECT_EQ(parse_report(result.out).library, "Hello from greeting.dll");
    }
    EXPECT_EQ(names_starting(cache_root(), L""),
              std::vector<std::wstring>{cache_directory().substr(cache_root().size() + 1)});
    run_cached("after the race");
}

// Three builds of one application under one name (make_apps: v1, v2, v3/hello_versions.exe),
// each with its own payload.

// The directory name of build `version`'s cache.
std::wstring version_directory(int version) {
    return L"hello_versions-" +
           widen(first_line(packed(L"v" + std::to_wstring(version) + L"\\hello_versions.payload_id")));
}

// Places build `version` at `installed`\hello_versions.exe (the folder made when missing), over
// what was there: an update in place. Returns the executable's path.
std::wstring install(const std::wstring& installed, int version) {
    CreateDirectoryW(installed.c_str(), nullptr);
    std::wstring exe = installed + L"\\hello_versions.exe";
    EXPECT_TRUE(CopyFileW(packed(L"v" + std::to_wstring(version) + L"\\hello_versions.exe").c_str(), exe.c_str(), FALSE));
    return exe;
}

// Runs `exe`, build `version`, and checks that it ran from its own cache directory. The removal
// runs beside the application, which lives long enough here for it to end.
void run_version(const std::wstring& exe, int version) {
    SCOPED_TRACE(utf8(exe) + " version " + std::to_string(version));
    // Stamps written at distinct times whatever the file system's clock resolution.
    Sleep(50);
    ProcessResult result = run_packed(exe, L"sleep 1000");
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(parse_report(result.out).main_module,
              utf8(cache_root() + L"\\" + version_directory(version)) + "\\app_main.dll");
    EXPECT_TRUE(exists(cache_root() + L"\\" + version_directory(version) + L"\\version.txt"));
}

std::vector<std::wstring> sorted(std::vector<std::wstring> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Updated in place (each build copied over one file): the first two are kept side by side, the
// third start removes the first, and nothing else stays in the folder.
TEST_F(CachedRun, TwoBuildsUseTwoDirectoriesAndTheThirdBuildRemovesTheFirst) {
    const std::wstring installed = packed(L"installed_in_place");
    for (int version = 1; version <= 3; ++version) run_version(install(installed, version), version);
    ASSERT_NE(version_directory(1), version_directory(2));
    ASSERT_NE(version_directory(2), version_directory(3));
    EXPECT_EQ(sorted(names_starting(cache_root(), L"")), sorted({version_directory(2), version_directory(3)}))
        << "the first version removed, no sibling left";

    // The first build put back in place unpacks anew, and the oldest of the other two goes.
    run_version(install(installed, 1), 1);
    EXPECT_EQ(sorted(names_starting(cache_root(), L"")), sorted({version_directory(1), version_directory(3)}));
}

// After an update, three starts of an application that ends at once (console tools end in
// milliseconds): the removals that the thread beside it has no time for are made by a detached
// copy of the launcher; within 10 s exactly the newest two versions stay and no sibling.
TEST_F(CachedRun, AnApplicationThatEndsAtOnceLeavesTheNewestTwoVersionsAndNoSibling) {
    const std::wstring installed = packed(L"installed_quick");
    for (int version = 1; version <= 2; ++version) run_version(install(installed, version), version);
    std::wstring exe = install(installed, 3);
    for (int start = 0; start < 3; ++start) {
        ProcessResult result = run_packed(exe, L"3");
        EXPECT_EQ(result.exit_code, 3u) << result.out << result.err;
    }
    const std::vector<std::wstring> newest_two = sorted({version_directory(2), version_directory(3)});
    std::vector<std::wstring> left;
    for (int waited = 0; waited < 100; ++waited) {
        left = sorted(names_starting(cache_root(), L""));
        if (left == newest_two) break;
        Sleep(100);
    }
    EXPECT_EQ(left, newest_two);
}

// Two unrelated applications that are both hello_versions.exe, in two folders, started in
// turn three times each: the first updated in place from build 1 to build 3, the second always
// build 2. No start removes the other application's cache; the first keeps its two versions.
TEST_F(CachedRun, TwoApplicationsOfOneNameKeepEachOthersCaches) {
    const std::wstring first = packed(L"installed_first"), second = packed(L"installed_second");
    const int first_versions[] = {1, 3, 3};
    for (int round = 0; round < 3; ++round) {
        run_version(install(first, first_versions[round]), first_versions[round]);
        run_version(install(second, 2), 2);
    }
    EXPECT_EQ(sorted(names_starting(cache_root(), L"")),
              sorted({version_directory(1), version_directory(2), version_directory(3)}));
    // The first application updated to build 2 uses the directory the second made (the payload
    // decides) and removes its own oldest version only.
    run_version(install(first, 2), 2);
    EXPECT_EQ(sorted(names_starting(cache_root(), L"")), sorted({version_directory(2), version_directory(3)}))
        << "build 2 at the first path: the first path's oldest (build 1) removed";
}

// The application with 160 MB of incompressible data, cached (make_apps: hello_large.exe): its
// unpacking lasts long enough to be interrupted from outside.
std::wstring large_directory() {
    return cache_root() + L"\\hello_large-" + widen(first_line(packed(L"hello_large.payload_id")));
}

// Starts hello_large.exe and waits until its unpacking is under way: a ".new-" sibling with the
// main module already in it. Returns the sibling's path, or "" when none showed within 20 s.
std::wstring start_large_until_unpacking(StartedProcess* started) {
    const std::wstring exe = packed(L"hello_large.exe");
    *started = start_process(exe, L"\"" + exe + L"\"");
    const std::wstring final_name = large_directory().substr(cache_root().size() + 1);
    for (int i = 0; i < 20000 && started->process != nullptr; ++i) {
        std::vector<std::wstring> siblings = names_starting(cache_root(), final_name + L".new-");
        if (!siblings.empty() && exists(cache_root() + L"\\" + siblings[0] + L"\\app_main.dll")) {
            return cache_root() + L"\\" + siblings[0];
        }
        Sleep(1);
    }
    return L"";
}

TEST_F(CachedRun, AFirstStartKilledWhileUnpackingLeavesNothingThatLooksCompleteAndTheNextStartRuns) {
    StartedProcess started;
    const std::wstring sibling = start_large_until_unpacking(&started);
    ASSERT_FALSE(sibling.empty()) << "no unpacking seen";
    ASSERT_TRUE(TerminateProcess((HANDLE)started.process, 77));
    ProcessResult killed = finish_process(started, 10000);
    EXPECT_EQ(killed.exit_code, 77u);
    EXPECT_FALSE(exists(large_directory())) << "the final name is only ever given to a complete directory";
    // At most the orphaned sibling: a start reads a stamp under the final name only.
    std::vector<std::wstring> left = names_starting(cache_root(), L"");
    ASSERT_LE(left.size(), 1u);
    if (!left.empty()) EXPECT_EQ(cache_root() + L"\\" + left[0], sibling);

    ProcessResult next = run_packed(packed(L"hello_large.exe"), L"");
    EXPECT_TRUE(next.finished);
    EXPECT_EQ(next.exit_code, 0u) << next.out << next.err;
    EXPECT_EQ(parse_report(next.out).main_module, utf8(large_directory()) + "\\app_main.dll");
    EXPECT_TRUE(exists(large_directory() + L"\\.tarvos-onefile-stamp"));
    EXPECT_TRUE(exists(large_directory() + L"\\data\\big\\part4.bin"));
}

// A console control event delivered as the system delivers it, during a first start's
// unpacking: the unfinished sibling goes, nothing else in the cache folder is touched, and no
// final directory is made.
TEST_F(CachedRun, AConsoleEventWhileUnpackingRemovesOnlyTheUnfinishedSibling) {
    run_cached("another application's directory");
    const std::wstring other = cache_directory();
    const std::wstring keep = cache_root() + L"\\keep-me";
    ASSERT_TRUE(CreateDirectoryW(keep.c_str(), nullptr));
    std::ofstream((keep + L"\\note.txt").c_str()) << "mine";
    std::vector<std::wstring> before = names_starting(cache_root(), L"");
    std::sort(before.begin(), before.end());

    struct Case {
        const char* name;
        uint32_t event;
    } const cases[] = {{"Ctrl+C", CTRL_C_EVENT}, {"Ctrl+Break", CTRL_BREAK_EVENT}, {"console close", CTRL_CLOSE_EVENT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartedProcess started;
        const std::wstring sibling = start_large_until_unpacking(&started);
        ASSERT_FALSE(sibling.empty()) << "no unpacking seen";
        ASSERT_TRUE(send_console_event(started.process, c.event));
        ProcessResult result = finish_process(started, 30000);
        EXPECT_TRUE(result.finished);
        // The process ends by the default handler, with the code it chooses (wine: 0 for all
        // but Ctrl+C); what shows that the run was cut short is that no application ran.
        EXPECT_EQ(parse_report(result.out).main_module, "") << result.out << result.err;
        printf("[          ] %s: exit code %#x\n", c.name, result.exit_code);
        EXPECT_FALSE(exists(sibling)) << "the unfinished sibling is removed";
        EXPECT_FALSE(exists(large_directory()));
        std::vector<std::wstring> after = names_starting(cache_root(), L"");
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
        EXPECT_EQ(first_line(keep + L"\\note.txt"), "mine");
        EXPECT_TRUE(exists(other + L"\\.tarvos-onefile-stamp"));
    }
    run_cached("the other application, untouched");
}

// A first start of the large build, frozen while it unpacks, is a live start: a start of the
// small build of the same application (same name, another payload) leaves its sibling alone.
// Killed, it is a start that died: the next start of the small build removes its sibling,
// beside the application (which sleeps to give that thread its time).
TEST_F(CachedRun, ASiblingOfAStartThatDiedIsRemovedALiveStartsIsNot) {
    typedef LONG(NTAPI * process_function)(HANDLE);
    process_function suspend = (process_function)(void*)GetProcAddress(GetModuleHandleA("ntdll"), "NtSuspendProcess");
    ASSERT_NE(suspend, nullptr);
    StartedProcess large;
    const std::wstring sibling = start_large_until_unpacking(&large);
    ASSERT_FALSE(sibling.empty()) << "no unpacking seen";
    ASSERT_EQ(suspend((HANDLE)large.process), 0);

    ProcessResult small = run_packed(packed(L"small\\hello_large.exe"), L"sleep 1500");
    EXPECT_EQ(small.exit_code, 0u) << small.out << small.err;
    EXPECT_EQ(parse_report(small.out).process, std::to_string(small.process_id));
    EXPECT_TRUE(exists(sibling + L"\\app_main.dll")) << "a live start's sibling is never touched";

    ASSERT_TRUE(TerminateProcess((HANDLE)large.process, 77));
    finish_process(large, 10000);
    ASSERT_TRUE(exists(sibling)) << "the killed start left its sibling";
    ProcessResult next = run_packed(packed(L"small\\hello_large.exe"), L"sleep 1500");
    EXPECT_EQ(next.exit_code, 0u) << next.out << next.err;
    for (int i = 0; i < 50 && exists(sibling); ++i) Sleep(100);
    EXPECT_FALSE(exists(sibling)) << "the sibling of the start that died is removed";
    EXPECT_FALSE(exists(large_directory())) << "no final directory of the large build";
}

}  // namespace

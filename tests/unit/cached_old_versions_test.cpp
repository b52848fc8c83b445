// Old versions in the cache folder of --cache, through the fake: once the directory in use is
// in place, the thread beside the application keeps it and the newest other version of the
// same application (same name, stamp carrying the same launcher path) and removes every older
// one, each renamed aside first, and the
// siblings that starts which died left; in-use versions, live starts' siblings and everything
// not named like a version stay. The fake runs that thread's work when the test says.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "launcher/launch_sequence.h"
#include "cache/old_versions.h"
#include "cache/cache_stamp_name.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/payload_fixture.h"
#include "tests/unit/cached_machine.h"
#include "tests/unit/call_log.h"

namespace {

const std::wstring folder = L"C:\\Users\\u\\AppData\\Local\\tarvos-onefile";
const std::wstring own_id = L"00000000000000aa";
const std::wstring own = folder + L"\\app-" + own_id;
const std::vector<Entry> application = {{L"main.dll", "MZ"}, {L"lib\\b.dll", "bbb"}};
const int64_t start_time = 133000000000000000LL;
// Where the machine's launcher lies: the identity its stamps carry.
const std::wstring own_launcher = L"C:\\Apps\\app.exe";
const wchar_t* const own_path = L"C:\\Apps\\app.exe";
// An identity of an earlier launcher's stamp: it has none.
const wchar_t* const no_identity = L"";

// A machine whose launcher was packed with --cache as app.exe (payload `own_id`), started at
// `time`, with the disk (FakeOs::files) kept from before.
void start(const std::wstring& spec = L"{CACHE_DIR}\\tarvos-onefile\\app-" + own_id, int64_t time = start_time,
           const std::wstring& launcher = own_launcher) {
    start_cached_machine(spec, own_id, application, launcher);
    fake_os().system_time = time;
}

void put_units(std::string& bytes, const std::wstring& text, int count_bytes) {
    for (int i = 0; i < count_bytes; ++i) bytes.push_back((char)(text.size() >> (8 * i)));
    for (wchar_t unit : text) {
        bytes.push_back((char)(unit & 0xFF));
        bytes.push_back((char)((unit >> 8) & 0xFF));
    }
}

// A stamp's head as the launcher writes it, for `payload_id`, carrying `identity` (an earlier
// launcher's stamp without one when empty), with no entries. `magic` "TVSTAMP2": as an earlier
// launcher wrote it, without the time of writing.
std::string stamp_head(const std::wstring& payload_id, const std::wstring& identity, const char* magic = "TVSTAMP3") {
    std::string bytes = identity.empty() ? "TVSTAMP1" : magic;
    if (bytes == "TVSTAMP3") bytes.append(std::string(8, '\x11') + std::string(8, '\x22'));
    put_units(bytes, payload_id, 4);
    if (!identity.empty()) put_units(bytes, identity, 2);
    bytes.append(8, '\0');
    return bytes;
}

// Another version's directory in the cache folder, with a stamp written at `stamp_time` (none
// when negative) by the launcher at `identity`.
void version(const std::wstring& name, int64_t stamp_time, const std::wstring& identity = own_path,
             const char* magic = "TVSTAMP3") {
    fake_os().files[folder].is_directory = true;
    fake_os().files[folder + L"\\" + name].is_directory = true;
    fake_os().files[folder + L"\\" + name + L"\\main.dll"].content = "MZ";
    if (stamp_time >= 0) {
        FakeFile& stamp = fake_os().files[folder + L"\\" + name + L"\\.tarvos-onefile-stamp"];
        stamp.content = stamp_head(name.substr(name.size() - 16), identity, magic);
        stamp.write_time = stamp_time;
    }
}

// The names directly in the cache folder, sorted.
std::vector<std::wstring> names_in_folder() {
    std::vector<std::wstring> names;
    for (auto& file : fake_os().files) {
        const std::wstring& path = file.first;
        if (path.compare(0, folder.size() + 1, folder + L"\\") != 0) continue;
        std::wstring name = path.substr(folder.size() + 1);
        if (name.find(L'\\') == std::wstring::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CachedOldVersions, OnlyTheSpecOfTheCacheOptionKeepsVersions) {
    struct Case {
        const wchar_t* spec;
        const wchar_t* payload_id;
        bool keeps;
    } const cases[] = {
        {L"{CACHE_DIR}\\tarvos-onefile\\app-00000000000000aa", L"00000000000000aa", true},
        {L"{CACHE_DIR}\\tarvos-onefile\\My App.v2-0123456789abcdef", L"0123456789abcdef", true},
        {L"{CACHE_DIR}\\tarvos-onefile\\\u00e4pp-0123456789abcdef", L"0123456789abcdef", true},
        // Another payload's id, or none.
        {L"{CACHE_DIR}\\tarvos-onefile\\app-00000000000000aa", L"00000000000000bb", false},
        {L"{CACHE_DIR}\\tarvos-onefile\\app-", L"", false},
        {L"{CACHE_DIR}\\tarvos-onefile\\app-0123456789abcdeg", L"0123456789abcdeg", false},
        {L"{CACHE_DIR}\\tarvos-onefile\\app-0123456789abcde", L"0123456789abcde", false},
        // Not the folder of --cache, or no name of one folder.
        {L"{CACHE_DIR}\\tarvos-onefile\\-00000000000000aa", L"00000000000000aa", false},
        {L"{CACHE_DIR}\\tarvos-onefile\\sub\\app-00000000000000aa", L"00000000000000aa", false},
        {L"{CACHE_DIR}\\tarvos-onefile\\{PROGRAM_BASE}-00000000000000aa", L"00000000000000aa", false},
        {L"{CACHE_DIR}\\other\\app-00000000000000aa", L"00000000000000aa", false},
        {L"{HOME}\\tarvos-onefile\\app-00000000000000aa", L"00000000000000aa", false},
        {L"{cache_dir}\\tarvos-onefile\\app-00000000000000aa", L"00000000000000aa", false},
        {L"{CACHE_DIR}\\tarvos-onefile\\app_00000000000000aa", L"00000000000000aa", false},
        {L"{CACHE_DIR}\\tarvos-onefile\\app-00000000000000aa\\x", L"00000000000000aa", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.spec));
        EXPECT_EQ(spec_keeps_newest_versions(c.spec, c.payload_id), c.keeps);
    }
}

TEST(CachedOldVersions, WhatIsKeptAndWhatIsRemoved) {
    struct Version {
        const wchar_t* name;
        int64_t stamp_time;  // negative: no stamp
        bool in_use;
        const wchar_t* identity = own_path;
        const char* magic = "TVSTAMP3";
    };
    struct Case {
        const char* name;
        bool own_exists;  // a later start of our version rather than its first
        std::vector<Version> others;
        std::vector<std::wstring> removed;
    } const cases[] = {
        {"alone", false, {}, {}},
        {"one other: both kept", false, {{L"app-0000000000000001", 100, false}}, {}},
        {"two others: the older goes", false,
         {{L"app-0000000000000001", 100, false}, {L"app-0000000000000002", 200, false}},
         {L"app-0000000000000001"}},
        {"by stamp time, not by name", false,
         {{L"app-0000000000000003", 100, false}, {L"app-0000000000000001", 300, false},
          {L"app-0000000000000002", 200, false}},
         {L"app-0000000000000002", L"app-0000000000000003"}},
        {"ours is kept though its stamp is the oldest", true,
         {{L"app-0000000000000001", start_time + 100, false}, {L"app-0000000000000002", start_time + 200, false}},
         {L"app-0000000000000001"}},
        {"a version in use is skipped", false,
         {{L"app-0000000000000001", 100, true}, {L"app-0000000000000002", 200, false},
          {L"app-0000000000000003", 300, false}},
         {L"app-0000000000000002"}},
        // Nothing shows whose a version without a stamp is: it may be another application's.
        {"no stamp: left alone", false,
         {{L"app-00000000000000ff", -1, false}, {L"app-0000000000000001", 100, false},
          {L"app-0000000000000002", 200, false}},
         {L"app-0000000000000001"}},
        {"a stamp without identity: left alone", false,
         {{L"app-0000000000000001", 100, false, no_identity}, {L"app-0000000000000002", 200, false},
          {L"app-0000000000000003", 300, false}},
         {L"app-0000000000000002"}},
        {"an earlier launcher's stamp with the path: ours", false,
         {{L"app-0000000000000001", 100, false, own_path, "TVSTAMP2"}, {L"app-0000000000000002", 200, false},
          {L"app-0000000000000003", 300, false, own_path, "TVSTAMP2"}},
         {L"app-0000000000000001", L"app-0000000000000002"}},
        {"another application of the same name: left alone", false,
         {{L"app-0000000000000001", 100, false, L"C:\\Other\\app.exe"},
          {L"app-0000000000000002", 200, false, L"C:\\Other\\app.exe"},
          {L"app-0000000000000003", 300, false, L"D:\\Apps\\app.exe"}},
         {}},
        {"the newest other is the newest of our own", false,
         {{L"app-0000000000000001", 100, false}, {L"app-0000000000000002", 200, false, L"C:\\Other\\app.exe"},
          {L"app-0000000000000003", 300, false}, {L"app-0000000000000004", 400, false, L"C:\\Other\\app.exe"}},
         {L"app-0000000000000001"}},
        {"the same path in another letter case", false,
         {{L"app-0000000000000001", 100, false, L"c:\\apps\\APP.EXE"}, {L"app-0000000000000002", 200, false}},
         {L"app-0000000000000001"}},
        {"a path that only begins like ours is another", false,
         {{L"app-0000000000000001", 100, false, L"C:\\Apps\\app.exe.old"},
          {L"app-0000000000000002", 200, false, L"C:\\Apps\\app.ex"}, {L"app-0000000000000003", 300, false}},
         {}},
        {"letter case of name and digits aside", false,
         {{L"APP-00000000000000AB", 100, false}, {L"App-00000000000000cd", 200, false}},
         {L"APP-00000000000000AB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_os().files.clear();
        if (c.own_exists) {
            start(L"{CACHE_DIR}\\tarvos-onefile\\app-" + own_id, start_time - 1000);
            ASSERT_EQ(launcher_main(), 5);
            fake_run_background_work();
        }
        std::vector<std::wstring> expected = {L"app-" + own_id};
        for (const Version& other : c.others) {
            version(other.name, other.stamp_time, other.identity, other.magic);
            if (other.in_use) fake_os().locked_files.insert(folder + L"\\" + other.name + L"\\main.dll");
            if (std::find(c.removed.begin(), c.removed.end(), other.name) == c.removed.end()) {
                expected.push_back(other.name);
            }
        }
        std::sort(expected.begin(), expected.end());
        std::set<std::wstring> locked = fake_os().locked_files;
        start();
        fake_os().locked_files = locked;
        EXPECT_EQ(launcher_main(), 5);
        EXPECT_EQ(calls_starting("FindFirstFileExW").size(), 0u) << "nothing on the way to run_code";
        fake_run_background_work();
        EXPECT_EQ(names_in_folder(), expected);
        // Each removal: taken for deletion, renamed aside on that handle, then removed through it.
        std::vector<std::string> removals = calls_starting("RemoveTree");
        ASSERT_EQ(removals.size(), c.removed.size());
        for (const std::string& removal : removals) {
            std::string aside = removal.substr(strlen("RemoveTree "));
            EXPECT_NE(aside.find(".old-"), std::string::npos) << aside;
            std::string original = aside.substr(0, aside.find(".old-"));
            size_t taken = position_of("CreateFileW(held, delete) " + original);
            size_t renamed = std::find_if(fake_os().calls.begin(), fake_os().calls.end(), [&](const std::string& call) {
                                 return call.rfind("SetFileInformationByHandle(rename) ", 0) == 0 &&
                                        call.size() > aside.size() &&
                                        call.compare(call.size() - aside.size() - 3, std::string::npos, " | " + aside) == 0;
                             }) - fake_os().calls.begin();
            EXPECT_LT(taken, renamed);
            EXPECT_LT(renamed, position_of(removal));
        }
        fake_os().locked_files.clear();
    }
}

TEST(CachedOldVersions, WhatIsNotNamedLikeAVersionIsLeftAlone) {
    fake_os().files.clear();
    // Two old versions, so that the start removes one: with the oldest stamp of our own launcher
    // every odd name below would be removed if it were taken for a version.
    version(L"app-0000000000000001", 100);
    version(L"app-0000000000000002", 200);
    const std::vector<std::wstring> folders = {
        L"app-0123",                                   // too short
        L"app-0123456789abcdeg",                       // not hex
        L"app-0123456789abcdef0",                      // 17 digits
        L"app_0123456789abcdef",                       // no dash
        L"apps-0123456789abcdef",                      // another name
        L"ap-0123456789abcdef",                        // another name
        L"other-0123456789abcdef",                     // another application
        L"app-x-0123456789abcdef",                     // the application "app-x"
        L"app-0123456789abcdef.new-AbCdEfGhIj",        // a sibling's name one unit short
        L"app-0123456789abcdef.tmp-AbCdEfGhIjk",       // not a sibling's infix
        L"app-0000000000000001-0123456789abcdef",      // another application
    };
    for (const std::wstring& name : folders) {
        fake_os().files[folder + L"\\" + name].is_directory = true;
        FakeFile& stamp = fake_os().files[folder + L"\\" + name + L"\\.tarvos-onefile-stamp"];
        stamp.content = stamp_head(L"0123456789abcdef", own_path);
        stamp.write_time = 50;
    }
    fake_os().files[folder + L"\\app-00000000000000cc"].content = "a file";
    start();
    EXPECT_EQ(launcher_main(), 5);
    fake_run_background_work();
    std::vector<std::wstring> expected = folders;
    expected.push_back(L"app-00000000000000cc");
    expected.push_back(L"app-0000000000000002");
    expected.push_back(L"app-" + own_id);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in_folder(), expected);
    EXPECT_EQ(calls_starting("RemoveTree").size(), 1u);
}

TEST(CachedOldVersions, OrderOfCalls) {
    fake_os().files.clear();
    version(L"app-0000000000000001", 100);
    version(L"app-0000000000000002", 200);
    start();
    EXPECT_EQ(launcher_main(), 5);
    fake_run_background_work();
    std::vector<std::string> calls;
    for (const std::string& call : fake_os().calls) {
        for (const char* kind : {"SetFileInformationByHandle", "FindFirstFileExW", "FindNextFileW",
                                 "FindClose", "RemoveTree", "CreateThread", "LoadLibraryExW"}) {
            if (call.rfind(kind, 0) == 0) calls.push_back(call.substr(0, call.find(' ')));
        }
    }
    // The directory moves into place; the thread beside is handed the removals and the main
    // module is loaded; that thread then lists the folder, with one listing of each other
    // version's stamp, ends the listing, renames the old version aside and removes it.
    EXPECT_EQ(calls, (std::vector<std::string>{"SetFileInformationByHandle(rename)", "CreateThread", "LoadLibraryExW",
                                               "FindFirstFileExW", "FindFirstFileExW", "FindClose", "FindNextFileW",
                                               "FindFirstFileExW", "FindClose", "FindNextFileW", "FindNextFileW",
                                               "FindClose", "SetFileInformationByHandle(rename)", "RemoveTree"}));
    EXPECT_EQ(calls_starting("FindFirstFileExW").at(0), "FindFirstFileExW " + narrow(folder) + "\\app-*");
    EXPECT_EQ(calls_starting("FindFirstFileExW").at(1),
              "FindFirstFileExW " + narrow(folder) + "\\app-0000000000000001\\.tarvos-onefile-stamp");
}

TEST(CachedOldVersions, OtherSpecsListOnlyTheirOwnSiblings) {
    struct Case {
        const wchar_t* spec;
        std::wstring directory;
    } const cases[] = {
        {L"{CACHE_DIR}\\tarvos-onefile\\app-00000000000000ab", folder + L"\\app-00000000000000ab"},
        {L"{CACHE_DIR}\\mine\\app", L"C:\\Users\\u\\AppData\\Local\\mine\\app"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.spec));
        fake_os().files.clear();
        version(L"app-0000000000000001", 100);
        version(L"app-0000000000000002", 200);
        start(c.spec);
        EXPECT_EQ(launcher_main(), 5);
        fake_run_background_work();
        EXPECT_EQ(calls_starting("FindFirstFileExW"),
                  std::vector<std::string>{"FindFirstFileExW " + narrow(c.directory) + ".*"});
        EXPECT_EQ(calls_starting("RemoveTree").size(), 0u);
    }
}

TEST(CachedOldVersions, AFailedListingOrRenameLeavesTheRunAsItIs) {
    // A later start of ours, with one version to remove: each failure leaves it in place, the
    // child starts all the same, and every listing begun is ended.
    for (const char* kind : {"FindFirstFileExW", "FindNextFileW", "CreateFileW(held, delete)",
                             "SetFileInformationByHandle(rename)", "NtOpenFile(read)"}) {
        SCOPED_TRACE(kind);
        fake_os().files.clear();
        start();
        ASSERT_EQ(launcher_main(), 5);
        fake_run_background_work();
        version(L"app-0000000000000001", 100);
        version(L"app-0000000000000002", 200);
        std::vector<std::wstring> before = names_in_folder();
        start();
        fake_os().failing_call[kind] = 1;
        EXPECT_EQ(launcher_main(), 5);
        fake_run_background_work();
        EXPECT_EQ(last_run_code.calls, 1);
        EXPECT_EQ(names_in_folder(), before);
        EXPECT_EQ(calls_starting("RemoveTree").size(), 0u);
        EXPECT_TRUE(fake_os().searches.empty());
    }
}

TEST(CachedOldVersions, SiblingsOfStartsThatDiedGoThoseOfLiveStartsStay) {
    struct Case {
        const char* name;
        std::wstring spec, directory;
    } const cases[] = {
        {"the spec of --cache", L"{CACHE_DIR}\\tarvos-onefile\\app-" + own_id, own},
        {"another cached spec", L"{CACHE_DIR}\\tarvos-onefile\\mine", folder + L"\\mine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_os().files.clear();
        start(c.spec);
        ASSERT_EQ(launcher_main(), 5);
        fake_run_background_work();
        const std::wstring dead_new = c.directory + L".new-AAAAAAAAAAA";
        const std::wstring dead_old = c.directory + L".old-BBBBBBBBBBB";
        const std::wstring live = c.directory + L".new-CCCCCCCCCCC";
        const std::wstring link = c.directory + L".old-DDDDDDDDDDD";
        for (const std::wstring& sibling : {dead_new, dead_old, live}) {
            fake_os().files[sibling].is_directory = true;
            fake_os().files[sibling + L"\\main.dll"].content = "MZ";
            // A start marks what it makes before it writes anything into it.
            fake_os().files[sibling + L"\\" CACHE_STAMP_NAME].content = "TVMAKING";
        }
        fake_os().files[link].is_directory = true;
        fake_os().files[link].is_link = true;
        start(c.spec);
        // A long first start of the same version, still filling its sibling.
        os_handle live_start = os_open_directory_held(live.c_str(), true);
        ASSERT_NE(live_start, OS_INVALID_HANDLE);
        EXPECT_EQ(launcher_main(), 5);
        EXPECT_EQ(calls_starting("RemoveTree").size(), 0u) << "nothing on the way to run_code";
        fake_run_background_work();
        EXPECT_EQ(fake_os().files.count(dead_new), 0u);
        EXPECT_EQ(fake_os().files.count(dead_old), 0u);
        EXPECT_EQ(fake_os().files.count(live + L"\\main.dll"), 1u) << "a live start's sibling is never touched";
        EXPECT_EQ(calls_starting("RemoveTree " + narrow(live)).size(), 0u);
        EXPECT_EQ(fake_os().files.count(link), 1u) << "a link is nothing a start made";
        EXPECT_EQ(calls_starting("RemoveTree " + narrow(link)).size(), 0u);
    }
}

TEST(CachedOldVersions, AVersionARunningStartHoldsIsNotRemoved) {
    fake_os().files.clear();
    version(L"app-0000000000000001", 100);
    version(L"app-0000000000000002", 200);
    version(L"app-0000000000000003", 300);
    start();
    os_handle running = os_open_directory_held((folder + L"\\app-0000000000000001").c_str(), false);
    ASSERT_NE(running, OS_INVALID_HANDLE);
    EXPECT_EQ(launcher_main(), 5);
    fake_run_background_work();
    std::vector<std::wstring> expected = {L"app-0000000000000001", L"app-0000000000000003", L"app-" + own_id};
    EXPECT_EQ(names_in_folder(), expected);
}

TEST(CachedOldVersions, TwoApplicationsOfOneNameKeepEachOthersVersions) {
    // Two unrelated applications packed as app.exe, each updated in place twice, started in
    // turn: each start prunes its own third-newest version only.
    fake_os().files.clear();
    const std::wstring first = L"C:\\Apps\\app.exe", second = L"D:\\Tools\\app.exe";
    const std::wstring first_ids[] = {L"00000000000000a1", L"00000000000000a2", L"00000000000000a3"};
    const std::wstring second_ids[] = {L"00000000000000b1", L"00000000000000b2", L"00000000000000b3"};
    int64_t time = start_time;
    for (int i = 0; i < 3; ++i) {
        for (const auto& run : {std::make_pair(first, first_ids[i]), std::make_pair(second, second_ids[i])}) {
            start_cached_machine(L"{CACHE_DIR}\\tarvos-onefile\\app-" + run.second, run.second, application, run.first);
            fake_os().system_time = time += 1000;
            ASSERT_EQ(launcher_main(), 5);
            fake_run_background_work();
        }
    }
    std::vector<std::wstring> expected = {L"app-" + first_ids[1], L"app-" + first_ids[2], L"app-" + second_ids[1],
                                          L"app-" + second_ids[2]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in_folder(), expected);
    // A start from the first path typed in another letter case is the same application.
    start_cached_machine(L"{CACHE_DIR}\\tarvos-onefile\\app-00000000000000a4", L"00000000000000a4", application,
                         L"c:\\APPS\\App.EXE");
    fake_os().system_time = time += 1000;
    ASSERT_EQ(launcher_main(), 5);
    fake_run_background_work();
    expected = {L"app-" + first_ids[2], L"app-00000000000000a4", L"app-" + second_ids[1], L"app-" + second_ids[2]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in_folder(), expected);
}

}  // namespace

// What earlier default runs left behind, removed by a later start: only directories named as
// the built-in spec names a run's, made by a start (the mark written at their creation), and
// held by nobody; each through the handle that proved it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cache/cache_stamp.h"
#include "child/leftover_runs.h"
#include "launcher/launch_sequence.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/call_log.h"
#include "tests/unit/launcher_machine.h"
#include "tests/unit/payload_fixture.h"
#include "tests/unit/run_reset.h"

namespace {

TEST(LeftoverRuns, NamesOfARunsDirectory) {
    struct Case {
        const wchar_t* name;
        bool run;
    } const cases[] = {
        {L"onefile_4242_123456_abcDEF-_019", true},
        {L"onefile_1_000000_AAAAAAAAAAA", true},
        {L"onefile_4294967295_999999_zzzzzzzzzzz", true},
        {L"onefile__123456_abcDEF-_019", false},             // no process id
        {L"onefile_42424242424_123456_abcDEF-_019", false},  // more digits than a process id has
        {L"onefile_42_12345_abcDEF-_019", false},            // five digits of microseconds
        {L"onefile_42_123456_abcDEF-_01", false},            // ten random characters
        {L"onefile_42_123456_abcDEF-_0199", false},          // twelve
        {L"onefile_42_123456_abcDEF+_019", false},           // not base64url
        {L"OneFile_42_123456_abcDEF-_019", false},
        {L"onefile_42_123456_abcDEF-_019.old", false},
        {L"myapp_42_abcDEF-_019", false},
        {L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.name));
        EXPECT_EQ(is_run_directory_name(c.name), c.run);
    }
}

const std::wstring temp = L"C:\\T";

void directory_at(const std::wstring& name, bool marked) {
    const std::wstring path = temp + L"\\" + name;
    fake_os().files[path].is_directory = true;
    fake_os().files[path + L"\\main.dll"].content = "MZ";
    fake_os().files[path + L"\\data"].is_directory = true;
    fake_os().files[path + L"\\data\\a.txt"].content = "a";
    if (marked) {
        os_handle held = os_open_directory_held(path.c_str(), false);
        stamp_write_making_mark(held, path.c_str());
        os_close_handle(held);
    }
}

bool present(const std::wstring& name) { return fake_os().files.count(temp + L"\\" + name) != 0; }

TEST(LeftoverRuns, OnlyAMarkedDirectoryNobodyHoldsGoes) {
    reset_launcher_state();
    arrange_launcher_machine({L"app"});
    const std::wstring left = L"onefile_100_123456_AAAAAAAAAAA";
    const std::wstring unmarked = L"onefile_101_123456_BBBBBBBBBBB";
    const std::wstring held = L"onefile_102_123456_CCCCCCCCCCC";
    const std::wstring file = L"onefile_103_123456_DDDDDDDDDDD";
    const std::wstring link = L"onefile_104_123456_EEEEEEEEEEE";
    const std::wstring foreign = L"onefile_105_123456_FFFFFFFFFFF";
    const std::wstring other_name = L"onefile_106_old";
    for (const std::wstring& name : {left, held, link, foreign, other_name}) directory_at(name, true);
    directory_at(unmarked, false);
    fake_os().files[temp + L"\\" + file].content = "a file of that name";
    fake_os().files[temp + L"\\" + link].is_link = true;
    fake_os().foreign_owned.insert(temp + L"\\" + foreign);
    // A run that lives on, or a process of its application: it holds its directory.
    fake_hold_directory(temp + L"\\" + held, false);

    remove_leftover_runs();
    EXPECT_FALSE(present(left));
    EXPECT_EQ(fake_os().removed_trees, std::vector<std::wstring>{temp + L"\\" + left}) << "removed through its handle";
    for (const std::wstring& name : {unmarked, held, file, link, foreign, other_name}) {
        SCOPED_TRACE(narrow(name));
        EXPECT_TRUE(present(name));
    }
    EXPECT_TRUE(present(held + L"\\data\\a.txt")) << "nothing of a held one goes";
}

TEST(LeftoverRuns, AFewPerStartAndNoneOnceTheRunEnds) {
    reset_launcher_state();
    arrange_launcher_machine({L"app"});
    for (int i = 0; i < 10; ++i) directory_at(L"onefile_" + std::to_wstring(200 + i) + L"_123456_AAAAAAAAAAA", true);
    remove_leftover_runs();
    EXPECT_EQ(fake_os().removed_trees.size(), 8u) << "the rest is left to a later start";
    remove_leftover_runs();
    EXPECT_EQ(fake_os().removed_trees.size(), 10u);

    directory_at(L"onefile_300_123456_AAAAAAAAAAA", true);
    start_removing_leftover_runs();
    stop_removing_leftover_runs();
    fake_run_background_work();
    EXPECT_TRUE(present(L"onefile_300_123456_AAAAAAAAAAA")) << "the run ended before the removal began";
}

TEST(LeftoverRuns, ADefaultRunMarksItsDirectoryLetsItsChildHoldItAndRemovesWhatAKilledRunLeft) {
    reset_launcher_state();
    arrange_launcher_machine({L"app", L"x"});
    fake_os().has_payload_block = true;
    fake_os().payload_block = payload_block_of(zstd_frame(payload_stream({{L"main.dll", "MZ"}, {L"a.txt", "a"}})));
    const std::wstring killed = L"onefile_77_654321_KKKKKKKKKKK";
    directory_at(killed, true);
    // The work beside the run, done while the child runs, as the system may schedule it.
    fake_os().during_child_wait = [] { fake_run_background_work(); };
    EXPECT_EQ(launcher_main(), 0);
    EXPECT_FALSE(present(killed));

    auto& vars = fake_os().environment;
    const std::string own = narrow(temp + L"\\onefile_4242_" + vars[L"TARVOS_ONEFILE_TIME_US"] + L"_" +
                                   vars[L"TARVOS_ONEFILE_RANDOM"]);
    // Its mark comes first, before any file of the application; the hold is inherited by the
    // child; the removal beside the run starts once everything is unpacked.
    EXPECT_LT(position_of("NtCreateFile(in directory) " + own + "\\.tarvos-onefile-stamp"),
              position_of("CreateFileW " + own + "\\main.dll"));
    EXPECT_LT(position_of("SetHandleInformation(inherit)"), position_of("CreateProcessW"));
    EXPECT_LT(position_of("CreateFileW " + own + "\\a.txt"), position_of("CreateThread"));
    EXPECT_LT(position_of("CreateThread"), position_of("CreateProcessW"));
    EXPECT_EQ(fake_os().files.count(std::wstring(own.begin(), own.end())), 0u) << "its own goes at its end";
}

}  // namespace

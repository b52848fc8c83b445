// Starting and waiting for the child, console events and the cleanup's exact call sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "child/child_launch.h"
#include "child/console_cleanup.h"
#include "launcher/run_state.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/capture.h"
#include "tests/unit/run_reset.h"

namespace {

const std::string directory = "C:\\T\\onefile_1";

void parent_after_extraction() {
    reset_launcher_state();
    copy_wide_bounded(extraction_directory, L"C:\\T\\onefile_1", PATH_CAPACITY);
    fake_os().files[L"C:\\T"].is_directory = true;
    fake_os().files[L"C:\\T\\onefile_1"].is_directory = true;
    fake_os().files[L"C:\\T\\onefile_1\\main.dll"] = FakeFile{};
    fake_os().module_file_name = L"C:\\Apps\\app.exe";
    fake_os().command_line_arguments = {L"app", L"one two"};
    extraction_started.store(true);
    // The run made the directory and has held it since, the plain way.
    os_handle held = os_open_directory_held(L"C:\\T\\onefile_1", false);
    os_get_file_identity(held, &extraction_directory_identity);
    extraction_directory_handle.store(held);
    fake_os().calls.clear();
    fake_os().call_counts.clear();
}

// The handle the run holds its directory with, and the one it takes for the removal.
const std::string plain_hold = "0x60000";
const std::string hold_for_deletion = "0x60001";

// The trade of the plain hold for one that may delete, checked to be the same directory.
std::vector<std::string> trade_calls() {
    return {"CloseHandle " + plain_hold, "CreateFileW(held, delete) " + directory,
            "GetFileInformationByHandle " + hold_for_deletion};
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ChildLaunch, StartsWaitsReadsTheCodeThenCleansUp) {
    parent_after_extraction();
    fake_os().child_exit_code = 0xC0000005u;
    EXPECT_EQ(launch_child_and_wait(), 0xC0000005u) << "all 32 bits pass";
    const std::string child = handle_text(fake_child_handle);
    const std::string duplicate = handle_text(fake_duplicate_handle);
    const std::vector<std::string> want = joined(
        joined(
            {
                "GetModuleFileNameW 4096",
                "GetStdHandle",
                "GetCommandLineW",
                "CommandLineToArgvW",
                "CreateProcessW C:\\Apps\\app.exe | C:\\Apps\\app.exe \"one two\"",
                "DuplicateHandle " + child,
                "WaitForSingleObject " + child + " INFINITE",
                "GetExitCodeProcess " + child,
                "CloseHandle " + child,
                "CloseHandle " + duplicate,
            },
            trade_calls()),
        {
            "RemoveTree " + directory,
            // The directory's handle, closed before the run ends rather than at the process's
            // end, so that the directory is gone when the end is seen.
            "CloseHandle " + hold_for_deletion,
        });
    EXPECT_EQ(fake_os().calls, want);
    EXPECT_EQ(fake_os().files.count(L"C:\\T\\onefile_1"), 0u);
}

TEST(ChildLaunch, UnreadableExitCodeIsOne) {
    parent_after_extraction();
    fake_os().child_exit_code = 7;
    fake_os().failing_call["GetExitCodeProcess"] = 1;
    EXPECT_EQ(launch_child_and_wait(), 1u);
}

TEST(ChildLaunch, ChildThatCannotStartEndsTheRun) {
    parent_after_extraction();
    fake_os().failing_call["CreateProcessW"] = 1;
    fake_os().system_messages[2] = "The system cannot find the file specified.\r\n";
    Outcome outcome = run_captured([] {
        launch_child_and_wait();
        // Reached only if the run went on.
        printf("went on\n");
    });
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "Error, couldn't launch child ([Error 2] The system cannot find the file "
              "specified.)\n");
}

TEST(ChildLaunch, EventDuringTheWaitClosesEachHandleExactlyOnce) {
    parent_after_extraction();
    fake_os().child_exit_code = 3;
    fake_os().during_child_wait = [] { console_control_handler(0); };
    EXPECT_EQ(launch_child_and_wait(), 3u);
    int child_closes = 0, duplicate_closes = 0;
    for (const std::string& call : fake_os().calls) {
        child_closes += call == "CloseHandle " + handle_text(fake_child_handle);
        duplicate_closes += call == "CloseHandle " + handle_text(fake_duplicate_handle);
    }
    EXPECT_EQ(child_closes, 1);
    EXPECT_EQ(duplicate_closes, 1);
    // The event thread waited on its own handle with the grace period.
    EXPECT_NE(std::find(fake_os().calls.begin(), fake_os().calls.end(),
                        "WaitForSingleObject " + handle_text(fake_duplicate_handle) + " 5000"),
              fake_os().calls.end());
}

std::vector<std::string> cleanup_calls() {
    fake_os().calls.clear();
    cleanup_child_and_directory();
    return fake_os().calls;
}

TEST(Cleanup, NothingToDoMeansNoPlatformCall) {
    parent_after_extraction();
    extraction_started.store(false);
    EXPECT_TRUE(cleanup_calls().empty());
}

TEST(Cleanup, RemovalThatKeepsFailingStopsAfter21Attempts) {
    parent_after_extraction();
    fake_os().locked_files.insert(L"C:\\T\\onefile_1\\main.dll");
    std::vector<std::string> want = joined(trade_calls(), {"RemoveTree " + directory});
    for (int i = 0; i < 20; ++i) {
        want.push_back("Sleep 100");
        want.push_back("RemoveTree " + directory);
    }
    EXPECT_EQ(cleanup_calls(), want);
    EXPECT_EQ(fake_os().files.count(L"C:\\T\\onefile_1"), 1u) << "left behind, silently";
}

TEST(Cleanup, RemovalThatSucceedsAtOnce) {
    parent_after_extraction();
    EXPECT_EQ(cleanup_calls(), joined(trade_calls(), {"RemoveTree " + directory}));
    // A second cleanup, as from a second event, finds nothing and stops just as soon.
    EXPECT_EQ(cleanup_calls(), (std::vector<std::string>{"RemoveTree " + directory}));
}

TEST(Cleanup, ADirectoryPutAtTheNameIsNotRemoved) {
    // Renaming the held directory is refused; a directory made at the name after it was
    // removed by other means, or one standing there when the hold was let go, is not the run's.
    parent_after_extraction();
    fake_os().files[L"C:\\T\\onefile_1"].identity = 999;
    const std::vector<std::string> want = {"CloseHandle " + plain_hold, "CreateFileW(held, delete) " + directory,
                                           "GetFileInformationByHandle " + hold_for_deletion,
                                           "CloseHandle " + hold_for_deletion};
    EXPECT_EQ(cleanup_calls(), want);
    EXPECT_EQ(fake_os().files.count(L"C:\\T\\onefile_1\\main.dll"), 1u);
}

TEST(Cleanup, AProcessLeftInTheFolderDelaysTheExitByAFractionOfASecondAndTheFolderStaysWhole) {
    // A process the application started lives on with the folder as its current directory: it
    // holds the folder without sharing deletion. The folder stays whole, with the mark that
    // proves it ours, for a later start to remove once that process has ended.
    parent_after_extraction();
    fake_hold_directory(L"C:\\T\\onefile_1", false);  // 0x60001, the other process's
    std::vector<std::string> calls = cleanup_calls();
    int attempts = 0, pauses = 0, removals = 0;
    for (const std::string& call : calls) {
        attempts += call == "CreateFileW(held, delete) " + directory;
        pauses += call == "Sleep 20";
        removals += call.rfind("RemoveTree", 0) == 0;
    }
    EXPECT_EQ(attempts, 25);
    EXPECT_EQ(pauses, 24) << "half a second at most";
    EXPECT_EQ(removals, 0);
    EXPECT_EQ(fake_os().files.count(L"C:\\T\\onefile_1\\main.dll"), 1u);
}

TEST(Cleanup, TwoRemovalsAtOnceLeaveWhatOneLeaves) {
    // An event's cleanup that removes in the middle of the main thread's removal, through the
    // same held handle.
    parent_after_extraction();
    fake_os().during_tree_removal = [] { cleanup_child_and_directory(); };
    cleanup_child_and_directory();
    const std::vector<std::wstring> want = {L"C:\\T\\onefile_1", L"C:\\T\\onefile_1"};
    EXPECT_EQ(fake_os().removed_trees, want);
    EXPECT_EQ(fake_os().files.count(L"C:\\T\\onefile_1"), 0u);
    EXPECT_EQ(fake_os().files.count(L"C:\\T"), 1u);
}

TEST(Cleanup, ARunThatMadeNoDirectoryRemovesNothing) {
    // An event before the first directory was made, or a directory that was there already:
    // whatever stands at the name is not the run's.
    parent_after_extraction();
    extraction_directory_handle.store(OS_INVALID_HANDLE);
    EXPECT_TRUE(cleanup_calls().empty());
    EXPECT_EQ(fake_os().files.count(L"C:\\T\\onefile_1\\main.dll"), 1u);
}

TEST(Cleanup, ChildInTheSlotGetsFiveSecondsThenIsEnded) {
    struct Case {
        const char* name;
        uint32_t wait_result;
        bool terminated;
    } const cases[] = {
        {"ends in time", 0, false},
        {"ignores the event", 258, true},
        {"wait fails", 0xFFFFFFFFu, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parent_after_extraction();
        extraction_started.store(false);
        os_handle child = (os_handle)(intptr_t)0x4444;
        child_process_handle.store(child);
        fake_os().timed_wait_results = {c.wait_result};
        std::vector<std::string> want = {"WaitForSingleObject 0x4444 5000"};
        if (c.terminated) want.push_back("TerminateProcess 0x4444 0");
        want.push_back("CloseHandle 0x4444");
        EXPECT_EQ(cleanup_calls(), want);
        EXPECT_EQ(child_process_handle.load(), nullptr) << "the slot is left empty";
    }
}

TEST(ConsoleControlHandler, EventsThatCleanUpAndOthers) {
    const uint32_t cleaning[] = {0, 1, 2, 5, 6};
    const uint32_t ignored[] = {3, 4, 7, 100, 0xFFFFFFFFu};
    for (uint32_t event : cleaning) {
        SCOPED_TRACE(event);
        parent_after_extraction();
        EXPECT_EQ(console_control_handler(event), 0) << "the next handler ends the process";
        EXPECT_EQ(fake_os().call_counts["RemoveTree"], 1);
    }
    for (uint32_t event : ignored) {
        SCOPED_TRACE(event);
        parent_after_extraction();
        EXPECT_EQ(console_control_handler(event), 0);
        EXPECT_TRUE(fake_os().calls.empty());
    }
}

}  // namespace

// What a cached run may move aside or remove: only directories a start of this launcher made,
// proven on a handle it keeps, and removed through that handle. Everything else in its way
// stays whole and the run says so; a file held open by another start is no damage.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "launcher/cached_sequence.h"
#include "launcher/launch_sequence.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/cached_machine.h"
#include "tests/unit/call_log.h"
#include "tests/unit/capture.h"

namespace {

const std::wstring folder = L"C:\\Users\\u\\AppData\\Local\\kept";
const std::wstring final_name = folder + L"\\app";
const std::wstring stamp_name = final_name + L"\\.tarvos-onefile-stamp";
const std::vector<Entry> payload = {{L"main.dll", "MZ"}, {L"data\\d.txt", "ddd"}};

void next_start(const std::wstring& payload_id = L"00000000000000c1") {
    start_cached_machine(L"{CACHE_DIR}\\kept\\app", payload_id, payload);
}

// The disk as a test arranged it, compared after the run in the process that ran it.
std::map<std::wstring, FakeFile> arranged;

// At the exit of a run that failed: "#whole" when every arranged file is still there with its
// content and nothing was renamed, removed or unpacked on the way.
void report_whole_at_exit() {
    bool whole = true;
    for (const auto& file : arranged) {
        auto found = fake_os().files.find(file.first);
        whole = whole && found != fake_os().files.end() && found->second.content == file.second.content &&
                found->second.is_directory == file.second.is_directory;
    }
    for (const char* kind : {"SetFileInformationByHandle(rename)", "RemoveTree", "CreateDirectoryW(private)"}) {
        whole = whole && calls_starting(kind).empty();
    }
    fprintf(stderr, "%s", whole ? "#whole" : "#touched");
}

TEST(CachedRemoval, WhatStandsAtTheFinalNameAndNoStartMadeStaysWholeAndTheRunSaysSo) {
    struct Case {
        const char* name;
        void (*arrange)();
    } const cases[] = {
        {"a folder of the user's",
         [] {
             fake_os().files[final_name].is_directory = true;
             fake_os().files[final_name + L"\\thesis.txt"].content = "years of work";
             fake_os().files[final_name + L"\\sub"].is_directory = true;
             fake_os().files[final_name + L"\\sub\\notes.txt"].content = "notes";
         }},
        {"a folder with a file of the stamp's name that is no stamp",
         [] {
             fake_os().files[final_name].is_directory = true;
             fake_os().files[stamp_name].content = "my own notes";
         }},
        {"a stamp in a folder another account owns",
         [] {
             fake_os().files[final_name].is_directory = true;
             fake_os().files[stamp_name].content = "TVSTAMP3 of another payload";
             fake_os().foreign_owned.insert(final_name);
         }},
        {"a stamp in a folder others may write",
         [] {
             fake_os().files[final_name].is_directory = true;
             fake_os().files[stamp_name].content = "TVSTAMP3 of another payload";
             fake_os().directory_privacy[final_name] = OS_WRITABLE_BY_OTHERS;
         }},
        {"a stamp reached through a link",
         [] {
             fake_os().files[final_name].is_directory = true;
             fake_os().files[final_name].is_link = true;
             fake_os().files[stamp_name].content = "TVMAKING";
         }},
        {"a file", [] { fake_os().files[final_name].content = "a file"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_os().files.clear();
        next_start();
        fake_os().files[folder].is_directory = true;
        c.arrange();
        arranged = fake_os().files;
        Outcome outcome = run_captured([] {
            atexit(report_whole_at_exit);
            launcher_main();
        });
        EXPECT_EQ(outcome.exit_code, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "Error, cached directory '" + narrow(final_name) +
                                   "' was not made by this launcher; move it elsewhere or remove it, then start the "
                                   "application again.\n#whole");
    }
}

TEST(CachedRemoval, EveryMarkAStartLeavesLetsTheDirectoryBeReplaced) {
    // A start that died while filling (the mark of making), stamps of this launcher and earlier
    // ones, a stamp spoiled now and one spoiled by the launcher before: each says a start made
    // the directory, which is then moved aside and removed.
    const std::string zeros(8, '\0');
    for (const std::string mark : {std::string("TVMAKING"), std::string("TVSTAMP1"), std::string("TVSTAMP2"),
                                   std::string("TVSTAMP3"), std::string("TVSTAMP4"), std::string("TVSPOILT"), zeros}) {
        SCOPED_TRACE(testing::PrintToString(mark));
        fake_os().files.clear();
        next_start();
        fake_os().files[folder].is_directory = true;
        fake_os().files[final_name].is_directory = true;
        fake_os().files[stamp_name].content = mark + "whatever follows";
        fake_os().files[final_name + L"\\half.dll"].content = "M";
        EXPECT_EQ(launcher_main(), 5);
        fake_run_background_work();
        EXPECT_EQ(fake_os().files.count(final_name + L"\\half.dll"), 0u);
        EXPECT_EQ(fake_os().files[final_name + L"\\data\\d.txt"].content, "ddd");
        EXPECT_EQ(calls_starting("RemoveTree").size(), 1u);
    }
}

// The siblings of starts that died: each is taken for deletion on a handle, proven a start's on
// that handle, and removed through it: nothing opens it by its name in between.
TEST(CachedRemoval, ADeadSiblingIsRemovedThroughTheHandleThatProvedItDead) {
    struct Case {
        const char* name;
        const char* mark;  // the stamp's content; null: none
        bool foreign;
        bool removed;
    } const cases[] = {
        {"marked", "TVMAKING", false, true},
        {"unmarked: made by whom?", nullptr, false, false},
        {"marked, but another account's", "TVMAKING", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_os().files.clear();
        next_start();
        launcher_main();
        const std::wstring dead = final_name + L".new-AAAAAAAAAAA";
        fake_os().files[dead].is_directory = true;
        fake_os().files[dead + L"\\main.dll"].content = "MZ";
        if (c.mark != nullptr) fake_os().files[dead + L"\\.tarvos-onefile-stamp"].content = c.mark;
        next_start();
        if (c.foreign) fake_os().foreign_owned.insert(dead);
        EXPECT_EQ(launcher_main(), 5);
        fake_run_background_work();
        EXPECT_EQ(fake_os().files.count(dead + L"\\main.dll"), c.removed ? 0u : 1u);
        // Every call naming the sibling after the listing: one open for deletion, then what is
        // asked of that handle and the removal through it.
        std::vector<std::string> on_it;
        for (const std::string& call : fake_os().calls) {
            if (call.find(narrow(dead)) != std::string::npos && call.rfind("FindFirstFileExW", 0) != 0) {
                on_it.push_back(call.substr(0, call.find(' ')));
            }
        }
        ASSERT_FALSE(on_it.empty());
        EXPECT_EQ(on_it.front(), "CreateFileW(held,") << "taken for deletion first";
        EXPECT_EQ(std::count(on_it.begin(), on_it.end(), "CreateFileW(held,"), 1);
        EXPECT_EQ(std::count(on_it.begin(), on_it.end(), "CreateFileW(held)"), 0);
        EXPECT_EQ(std::count(on_it.begin(), on_it.end(), "RemoveTree"), c.removed ? 1 : 0);
    }
}

std::string& stamp_bytes() { return fake_os().files[stamp_name].content; }

// The first start's stamp, set to say it was written in an earlier run of the system.
void restart_since_the_stamp() {
    for (int i = 8; i < 24; ++i) stamp_bytes()[(size_t)i] = 0x11;
}

TEST(CachedRemoval, AFileAnotherStartHoldsIsNoDifferenceAfterARestart) {
    fake_os().files.clear();
    next_start();
    launcher_main();
    restart_since_the_stamp();
    const std::string before = stamp_bytes();
    next_start();
    // Another start runs from the directory and holds its library open without sharing it.
    fake_os().locked_files.insert(final_name + L"\\main.dll");
    EXPECT_EQ(launcher_main(), 5);
    EXPECT_EQ(last_run_code.main_module_path, final_name + L"\\main.dll");
    EXPECT_EQ(calls_starting("CreateFileW ").size(), 0u) << "nothing unpacked";
    EXPECT_EQ(stamp_bytes(), before) << "neither spoiled nor marked: a later start compares again";
}

TEST(CachedRemoval, ADirectoryAnotherStartRunsFromKeepsItsStampThoughItDiffers) {
    fake_os().files.clear();
    next_start();
    launcher_main();
    restart_since_the_stamp();
    fake_os().files[final_name + L"\\data\\d.txt"].content = "d\0d";
    const std::string before = stamp_bytes();
    next_start();
    // Another start holds the directory for the length of its run.
    ASSERT_NE(os_open_directory_held(final_name.c_str(), false), OS_INVALID_HANDLE);
    Outcome outcome = run_captured([] {
        launcher_main();
        fprintf(stderr, "went on");
    });
    // This start cannot take the damaged directory, and says so; the other start's stamp stays.
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.err.rfind("Error, couldn't unpack file to target path.", 0), 0u) << outcome.err;
    EXPECT_EQ(stamp_bytes(), before);
    // Once that start has ended, the next start replaces the directory.
    next_start();
    EXPECT_EQ(launcher_main(), 5);
    fake_run_background_work();
    EXPECT_EQ(fake_os().files[final_name + L"\\data\\d.txt"].content, "ddd");
}

TEST(CachedRemoval, StampTimesOfAnyValueAreReadWithoutOverflow) {
    // Times far out of the range the system gives: no start of this run of the system wrote
    // them, so the files are compared; the sanitizers of the unit build catch an overflow.
    const uint64_t values[] = {0, 1, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull,
                               0x00000000FFFFFFFFull, 0x4000000000000000ull};
    for (uint64_t time : values) {
        for (uint64_t uptime : values) {
            SCOPED_TRACE(std::to_string(time) + " " + std::to_string(uptime));
            if (time == 0 && uptime == 0) continue;  // found on the disk: nothing to compare
            fake_os().files.clear();
            next_start();
            launcher_main();
            for (int i = 0; i < 8; ++i) {
                stamp_bytes()[(size_t)(8 + i)] = (char)(time >> (8 * i));
                stamp_bytes()[(size_t)(16 + i)] = (char)(uptime >> (8 * i));
            }
            next_start();
            EXPECT_EQ(launcher_main(), 5);
            EXPECT_EQ(calls_starting("CreateFileW(read)").size(), 3u) << "the stamp, then both files";
        }
    }
}

// A first start after an update that runs an application ending at once: its thread beside the
// application has no time to remove anything, so the exit leaves the removals to a detached
// copy of the launcher, which removes what the start moved aside and waits for the directory
// the ended start still held.
TEST(CachedRemoval, RemovalsLeftByAnApplicationThatEndsAtOnceAreMadeByADetachedCopy) {
    fake_os().files.clear();
    next_start();
    launcher_main();
    // A damaged directory at the final name: moved aside by the next start.
    fake_os().files[final_name + L"\\data\\d.txt"].content = "d";
    next_start();
    EXPECT_EQ(launcher_main(), 5);
    // The rename into place fails, the damaged directory is moved aside, the rename is made.
    std::vector<std::string> moves = calls_starting("SetFileInformationByHandle(rename)");
    ASSERT_EQ(moves.size(), 3u);
    const std::string aside = moves[1].substr(moves[1].find(" | ") + 3);
    ASSERT_NE(aside.find(".old-"), std::string::npos);
    // The application ended before the thread beside it did anything.
    leave_leftovers_to_a_copy();
    // Told the start's process, its payload and the directory it used.
    const std::string value = "4242 00000000000000c1 " + narrow(final_name);
    EXPECT_EQ(calls_starting("CreateProcessW(detached)"),
              std::vector<std::string>{"CreateProcessW(detached) TARVOS_ONEFILE_CLEANUP=" + value});
    leave_leftovers_to_a_copy();
    EXPECT_EQ(calls_starting("CreateProcessW(detached)").size(), 1u) << "once";

    // The copy, while the start that moved the directory aside still holds it for a moment.
    std::wstring aside_path(aside.begin(), aside.end());
    next_start();
    fake_os().environment[L"TARVOS_ONEFILE_CLEANUP"] = std::wstring(value.begin(), value.end());
    static os_handle still_held;
    still_held = os_open_directory_held(aside_path.c_str(), true);
    ASSERT_NE(still_held, OS_INVALID_HANDLE);
    static int opens;
    opens = 0;
    fake_os().before_open_for_deletion = [](const std::wstring&) {
        if (++opens == 3) os_close_handle(still_held);
    };
    EXPECT_EQ(launcher_main(), 0);
    EXPECT_EQ(last_run_code.calls, 0) << "the copy loads nothing";
    EXPECT_EQ(calls_starting("LoadLibraryExW").size(), 0u);
    EXPECT_EQ(fake_os().files.count(aside_path), 0u);
    EXPECT_EQ(fake_os().files[final_name + L"\\data\\d.txt"].content, "ddd") << "the directory in use stays";
    EXPECT_EQ(calls_starting("Sleep 100").size(), 2u) << "waited while the ended start still held it";
    EXPECT_EQ(fake_os().environment.count(L"TARVOS_ONEFILE_CLEANUP"), 0u) << "nothing it starts inherits it";

    // The variable as a user's environment may hold it: an ordinary start, which takes it out of
    // what the application and its processes inherit.
    for (const wchar_t* stray : {L"1", L"4242 00000000000000c2 C:\\Users\\u\\AppData\\Local\\kept\\app"}) {
        SCOPED_TRACE(narrow(stray));
        next_start();
        fake_os().environment[L"TARVOS_ONEFILE_CLEANUP"] = stray;
        EXPECT_EQ(launcher_main(), 5);
        EXPECT_EQ(fake_os().environment.count(L"TARVOS_ONEFILE_CLEANUP"), 0u);
    }

    // A start whose thread finished leaves nothing to a copy.
    next_start();
    EXPECT_EQ(launcher_main(), 5);
    fake_run_background_work();
    leave_leftovers_to_a_copy();
    EXPECT_EQ(calls_starting("CreateProcessW(detached)").size(), 0u);
}

// A removal cut short by the end of its process leaves the mark, which goes last: the next
// start can still prove the rest its own and removes it.
TEST(CachedRemoval, ARemovalCutShortLeavesTheMarkAndTheNextStartFinishesIt) {
    fake_os().files.clear();
    next_start();
    launcher_main();
    const std::wstring dead = final_name + L".old-AAAAAAAAAAA";
    fake_os().files[dead].is_directory = true;
    fake_os().files[dead + L"\\main.dll"].content = "MZ";
    fake_os().files[dead + L"\\.tarvos-onefile-stamp"].content = "TVSTAMP3";
    next_start();
    fake_os().tree_removal_cut_short = true;
    EXPECT_EQ(launcher_main(), 5);
    fake_run_background_work();
    EXPECT_EQ(fake_os().files.count(dead + L"\\main.dll"), 0u);
    EXPECT_EQ(fake_os().files.count(dead + L"\\.tarvos-onefile-stamp"), 1u);
    next_start();
    EXPECT_EQ(launcher_main(), 5);
    fake_run_background_work();
    EXPECT_EQ(fake_os().files.count(dead), 0u);
}

}  // namespace

// What a run cannot remove at its end stays only until a later start: a launcher killed from
// outside, and a folder that a process of the application still uses when the run ends. The
// later start removes such a folder once nobody uses it any more, never before.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The first line of `path`, or "".
std::string first_line(const std::wstring& path) {
    std::string text = file_text(path);
    return text.substr(0, text.find_first_of("\r\n"));
}

std::wstring fresh_marker() {
    wchar_t folder[MAX_PATH], marker[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"pid", 0, marker);
    DeleteFileW(marker);
    return marker;
}

// Waits until `marker` names a process, and opens it.
HANDLE process_named_in(const std::wstring& marker) {
    std::string pid;
    for (int waited = 0; waited < 30000 && pid.empty(); waited += 50) {
        Sleep(50);
        pid = first_line(marker);
    }
    if (pid.empty()) return nullptr;
    return OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, (DWORD)std::stoul(pid));
}

// The processes whose parent is `parent`.
std::vector<DWORD> children_of(DWORD parent) {
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parent) found.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return found;
}

// Later starts of an application of this launcher (another one than the one that left the
// folder): each removes what earlier runs left beside its own run, which the example
// application gives a second for. Starts again, up to five times, while `left` is there.
void start_later_until_gone(const std::wstring& left) {
    for (int start = 0; start < 5 && exists(left); ++start) {
        ProcessResult result = run_packed(packed(L"hello.exe"), L"sleep 1000");
        ASSERT_TRUE(result.finished);
        ASSERT_EQ(result.exit_code, 0u) << result.err;
    }
}

TEST(Leftovers, AKilledLaunchersFolderGoesAtALaterStartOnceItsApplicationHasEnded) {
    // The DLL's child lives on without its launcher; the program ends with it (its job).
    for (const wchar_t* name : {L"hello.exe", L"program.exe"}) {
        SCOPED_TRACE(utf8(name));
        bool program = std::wstring(name) == L"program.exe";
        std::wstring marker = fresh_marker();
        std::wstring arguments = program ? L" wait \"" + marker + L"\"" : L" sleep 60000";
        StartedProcess launcher = start_process(packed(name), L"\"" + packed(name) + L"\"" + arguments);
        ASSERT_NE(launcher.process, nullptr);
        HANDLE application = nullptr;
        if (program) {
            application = process_named_in(marker);
        } else {
            for (int waited = 0; waited < 30000 && application == nullptr; waited += 50) {
                Sleep(50);
                std::vector<DWORD> children = children_of(launcher.process_id);
                if (!children.empty()) application = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, children[0]);
            }
            Sleep(500);  // the child loads the main module and enters it
        }
        ASSERT_NE(application, nullptr) << "the application did not start";
        std::vector<std::wstring> left = leftover_directories(launcher.process_id);
        ASSERT_EQ(left.size(), 1u);
        ASSERT_TRUE(TerminateProcess((HANDLE)launcher.process, 9));
        finish_process(launcher, 5000);
        EXPECT_TRUE(exists(left[0])) << "a killed launcher removes nothing itself";

        if (!program) {
            // While the application runs, no later start touches its folder.
            start_later_until_gone(left[0]);
            EXPECT_TRUE(exists(left[0] + L"\\app_main.dll"));
            EXPECT_TRUE(exists(left[0] + L"\\data\\message.txt"));
            TerminateProcess(application, 1);
        }
        WaitForSingleObject(application, 5000);
        CloseHandle(application);
        start_later_until_gone(left[0]);
        EXPECT_FALSE(exists(left[0])) << "a later start removes it once its application has ended";
        DeleteFileW(marker.c_str());
        if (exists(left[0])) remove_tree(left[0]);
    }
}

TEST(Leftovers, AProcessThatOutlivesTheApplicationInItsFolderKeepsTheFolderUntilItEnds) {
    // A program started in its folder (--start-in app) starts a copy of itself, which inherits
    // that folder as its current folder, and ends at once.
    std::wstring marker = fresh_marker();
    ProcessResult result = run_packed(packed(L"program_start_in.exe"), L"outlive \"" + marker + L"\"");
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
    HANDLE outliving = process_named_in(marker);
    ASSERT_NE(outliving, nullptr) << "the copy did not start";
    std::vector<std::wstring> left = leftover_directories(result.process_id);
    ASSERT_EQ(left.size(), 1u) << "the folder stays while the copy runs in it";
    EXPECT_TRUE(exists(left[0] + L"\\hello_program.exe")) << "whole";
    start_later_until_gone(left[0]);
    EXPECT_TRUE(exists(left[0] + L"\\hello_program.exe")) << "no later start takes it while it is used";

    TerminateProcess(outliving, 1);
    WaitForSingleObject(outliving, 5000);
    CloseHandle(outliving);
    start_later_until_gone(left[0]);
    EXPECT_FALSE(exists(left[0])) << "a later start removes it once nothing uses it";
    DeleteFileW(marker.c_str());
    if (exists(left[0])) remove_tree(left[0]);
}

}  // namespace

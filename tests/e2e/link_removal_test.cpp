// Links in the extraction directory at the end of a run, as an application (or a run that
// crashed) may leave them: made there from wine's host side while the example application
// sleeps, they go as links when the launcher removes the directory, and what they point to and
// the run's current directory stay whole. Under wine, which cannot remove a link alone, the
// link and the folders that hold it stay, and nothing else.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "host_links.h"
#include "tree_markers.h"
#include "tests/e2e/e2e_support.h"

namespace {

struct LinkCase {
    const char* name;
    const wchar_t* link;  // below the extraction directory
    bool to_target;       // to the scratch folder's target, or else back to the directory itself
};

TEST(EndToEndLinks, LinksLeftInTheDirectoryGoAsLinksAndWhatTheyLeadToStays) {
    if (!host_side_available()) GTEST_SKIP() << "links are made from wine's host side";
    // One run each, since the shell's removal stops at its first failure: a link to a folder
    // outside, and a link one level down back to the directory itself, a loop that the shell's
    // removal follows until its path is too long.
    const LinkCase cases[] = {
        {"to a folder outside", L"\\folder_link", true},
        {"back to the directory", L"\\data\\again", false},
    };
    for (const LinkCase& link_case : cases) {
        SCOPED_TRACE(link_case.name);
        // The scratch folder: a folder a link will point to, and the run's current directory,
        // each with a marker.
        const std::wstring scratch =
            temp_directory() + L"\\tarvos_e2e_links_" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(scratch.c_str(), nullptr));
        for (const wchar_t* folder : {L"\\target", L"\\target\\inner", L"\\current"}) {
            ASSERT_TRUE(CreateDirectoryW((scratch + folder).c_str(), nullptr));
        }
        for (const wchar_t* marker :
             {L"\\target\\marker.txt", L"\\target\\inner\\marker.txt", L"\\current\\marker.txt"}) {
            write_marker(scratch + marker);
        }

        const std::wstring exe = packed(L"hello.exe");
        std::wstring command_line = L"\"" + exe + L"\" sleep 3000";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        ASSERT_TRUE(CreateProcessW(exe.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                   (scratch + L"\\current").c_str(), &startup, &info));
        std::wstring directory;
        for (int i = 0; i < 200 && directory.empty(); ++i) {
            std::vector<std::wstring> found = leftover_directories(info.dwProcessId);
            if (!found.empty() && GetFileAttributesW((found[0] + L"\\data").c_str()) != INVALID_FILE_ATTRIBUTES) {
                directory = found[0];
            } else {
                Sleep(50);
            }
        }
        EXPECT_FALSE(directory.empty());
        if (!directory.empty()) {
            EXPECT_TRUE(make_host_link(directory + link_case.link,
                                       host_path(link_case.to_target ? scratch + L"\\target" : directory)));
        }
        EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), (DWORD)WAIT_OBJECT_0);
        DWORD exit_code = 1;
        GetExitCodeProcess(info.hProcess, &exit_code);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);

        EXPECT_EQ(exit_code, 0u);
        EXPECT_TRUE(marker_intact(scratch + L"\\target\\marker.txt"));
        EXPECT_TRUE(marker_intact(scratch + L"\\target\\inner\\marker.txt"));
        EXPECT_TRUE(marker_intact(scratch + L"\\current\\marker.txt"));
        // The directory is gone, or (under wine) all that is left is the link, the folders that
        // hold it, and the mark that proves the directory the launcher's, which goes last.
        std::set<std::wstring> left;
        if (!directory.empty() && GetFileAttributesW(directory.c_str()) != INVALID_FILE_ATTRIBUTES) {
            left.insert(L"");
            list_tree(directory, L"", &left);
        }
        std::set<std::wstring> link_and_holders = {L"", L"\\.tarvos-onefile-stamp", link_case.link};
        if (!link_case.to_target) link_and_holders.insert(L"\\data");
        if (!left.empty()) EXPECT_EQ(left, link_and_holders);

        if (!directory.empty()) remove_with_host_rm(directory, "/onefile_");
        remove_with_host_rm(scratch, "/tarvos_e2e_links_");
    }
}

}  // namespace

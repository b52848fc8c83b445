// The removal of a directory tree against real links under wine: a tree holding a link, made
// from the side of the machine wine runs on (a Unix symbolic link, wine's stand-in for a
// junction), is removed by the platform's own call, and what the link points to, folders and
// files in the same scratch folder, stays whole, and so does the current directory. Wine
// reports a Unix link to a folder as a directory with a reparse point, but a link to a file as a
// plain file, and every call that removes a name acts on the target there: only links to
// folders are shown here.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>

#include "host_links.h"
#include "tree_markers.h"
#include "platform/os.h"

namespace {

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct LinkCase {
    const char* name;
    const wchar_t* link;  // below the tree
    const char* target;   // as the link holds it; "@" stands for the scratch folder
};

// The scratch folder holds the targets with their markers, a marker of its own, the current
// directory during the removal with a marker, and the tree: its own files at three depths and
// one link.
class TreeRemoval : public testing::Test {
protected:
    void SetUp() override {
        if (!host_side_available()) GTEST_SKIP() << "links are made from wine's host side";
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        scratch = std::wstring(temp) + L"tarvos_tree_removal_" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(scratch.c_str(), nullptr));
        scratch_unix = host_path(scratch);
        ASSERT_FALSE(scratch_unix.empty());
        for (const wchar_t* folder : {L"\\targets", L"\\targets\\folder", L"\\targets\\folder\\inner",
                                      L"\\targets\\empty", L"\\current", L"\\tree", L"\\tree\\sub",
                                      L"\\tree\\sub\\deeper"}) {
            ASSERT_TRUE(CreateDirectoryW((scratch + folder).c_str(), nullptr));
        }
        for (const wchar_t* marker : {L"\\marker.txt", L"\\targets\\folder\\marker.txt",
                                      L"\\targets\\folder\\inner\\marker.txt", L"\\targets\\file.txt",
                                      L"\\current\\marker.txt"}) {
            write_marker(scratch + marker);
        }
        for (const wchar_t* own : {L"\\tree\\own.txt", L"\\tree\\sub\\own.txt", L"\\tree\\sub\\deeper\\own.txt"}) {
            write_marker(scratch + own);
        }
    }

    void TearDown() override {
        // rm, not the removal under test: it never follows a link.
        if (!scratch.empty()) remove_with_host_rm(scratch, "/tarvos_tree_removal_");
    }

    // A link at `link` (below the scratch folder) holding `target`, made as a program of the
    // host machine makes one.
    void make_link(const std::wstring& link, const std::string& target) {
        std::string text = target;
        size_t at = text.find('@');
        if (at != std::string::npos) text.replace(at, 1, scratch_unix);
        std::wstring path = scratch + link;
        ASSERT_TRUE(make_host_link(path, text)) << "no link made at " << testing::PrintToString(path);
        ASSERT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u)
            << "wine shows a link to a folder as a reparse point";
    }

    void expect_targets_whole() {
        EXPECT_TRUE(marker_intact(scratch + L"\\marker.txt"));
        EXPECT_TRUE(marker_intact(scratch + L"\\targets\\folder\\marker.txt"));
        EXPECT_TRUE(marker_intact(scratch + L"\\targets\\folder\\inner\\marker.txt"));
        EXPECT_TRUE(marker_intact(scratch + L"\\targets\\file.txt"));
        EXPECT_EQ(GetFileAttributesW((scratch + L"\\targets\\empty").c_str()), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_TRUE(marker_intact(scratch + L"\\current\\marker.txt"));
    }

    // The removal, run from a current directory of the scratch folder's own: wine's shell
    // removal, led round a loop of links until its path is too long, goes on in the current
    // directory and deletes what is there.
    void remove_tree_from_scratch(const std::wstring& path) {
        wchar_t current[MAX_PATH];
        ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, current), 0u);
        ASSERT_TRUE(SetCurrentDirectoryW((scratch + L"\\current").c_str()));
        std::wstring list = path + L'\0';  // and the string's own terminator: two NUL units
        os_remove_directory_tree(list.c_str());
        SetCurrentDirectoryW(current);
    }

    std::wstring scratch;
    std::string scratch_unix;
};

TEST_F(TreeRemoval, ALinkGoesAsALinkAndWhatItLeadsToStays) {
    const LinkCase cases[] = {
        {"absolute, to a folder", L"\\tree\\folder_link", "@/targets/folder"},
        {"relative, two levels down", L"\\tree\\sub\\folder_link", "../../targets/folder"},
        {"to an empty folder", L"\\tree\\empty_link", "@/targets/empty"},
        {"up to the folder holding the tree", L"\\tree\\up", ".."},
        {"up from three levels down", L"\\tree\\sub\\deeper\\up", "../../.."},
        {"to its own folder", L"\\tree\\sub\\here", "."},
    };
    for (const LinkCase& link_case : cases) {
        SCOPED_TRACE(link_case.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        make_link(link_case.link, link_case.target);
        ASSERT_FALSE(HasFatalFailure());

        remove_tree_from_scratch(scratch + L"\\tree");

        expect_targets_whole();
        // The tree is gone; where the system cannot remove a link alone (wine), all that stays
        // is the link and the folders that hold it: nothing of the tree's own.
        std::set<std::wstring> left;
        if (exists(scratch + L"\\tree")) {
            left.insert(L"\\tree");
            list_tree(scratch, L"\\tree", &left);
        }
        std::set<std::wstring> link_and_holders;
        std::wstring link = link_case.link;
        for (size_t at = link.find(L'\\', 1); at != std::wstring::npos; at = link.find(L'\\', at + 1)) {
            link_and_holders.insert(link.substr(0, at));
        }
        link_and_holders.insert(link);
        if (!left.empty()) EXPECT_EQ(left, link_and_holders);
    }
}

TEST_F(TreeRemoval, ATreeThatIsItselfALinkGoesAsALinkAlone) {
    make_link(L"\\tree_link", "@/targets/folder");
    ASSERT_FALSE(HasFatalFailure());

    remove_tree_from_scratch(scratch + L"\\tree_link");

    expect_targets_whole();
    DWORD attributes = GetFileAttributesW((scratch + L"\\tree_link").c_str());
    EXPECT_TRUE(attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
}

// The cached run removes a link standing at its directory's final name by itself.
TEST_F(TreeRemoval, ALinkRemovedByItselfTakesNothingOfWhatItLeadsTo) {
    for (const char* target : {"@/targets/empty", "@/targets/folder", "@/targets/file.txt"}) {
        SCOPED_TRACE(target);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        const std::wstring link = scratch + L"\link";
        std::string text = target;
        text.replace(0, 1, scratch_unix);
        ASSERT_TRUE(make_host_link(link, text));
        DWORD attributes = GetFileAttributesW(link.c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);

        bool removed = os_remove_link(link.c_str(), attributes);

        expect_targets_whole();
        // Gone when the system removes a link alone; otherwise still there, as a link.
        EXPECT_EQ(GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES, removed);
    }
}

TEST_F(TreeRemoval, ATreeWithoutLinksGoesWhole) {
    remove_tree_from_scratch(scratch + L"\\tree");

    EXPECT_FALSE(exists(scratch + L"\\tree"));
    expect_targets_whole();
}

}  // namespace

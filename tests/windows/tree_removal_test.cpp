// The removal of a directory tree through handles, for real under wine: a tree holding a link,
// made from the side of the machine wine runs on (a Unix symbolic link, wine's stand-in for a
// junction), is removed by the platform's own call, and what the link points to, folders and
// files in the same scratch folder, stays whole, and so does the current directory; so does a
// folder that a link replaces in the middle of the removal; trees whose paths run far beyond
// 260 units go whole. Wine reports a Unix link to a folder as a directory with a reparse point
// but opens its target even when asked for the link, so such a link stays there, with the
// folders that hold it; it shows a link to a file as a plain file.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>

#include "host_links.h"
#include "tree_markers.h"
#include "platform/os.h"
#include "platform/win32/tree_removal_hook.h"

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

    // The removal as the launcher makes it, on a handle held for deletion, run from a current
    // directory of the scratch folder's own: the shell's removal that it replaces, led past 260
    // units, went on in the current directory and deleted what was there. Returns the engine's
    // answer: whether nothing was left.
    bool remove_tree_from_scratch(const std::wstring& path) {
        wchar_t current[MAX_PATH];
        EXPECT_NE(GetCurrentDirectoryW(MAX_PATH, current), 0u);
        EXPECT_TRUE(SetCurrentDirectoryW((scratch + L"\\current").c_str()));
        os_handle held = os_open_directory_held(path.c_str(), true);
        EXPECT_NE(held, OS_INVALID_HANDLE);
        bool removed = held != OS_INVALID_HANDLE && os_remove_tree_held(held, nullptr);
        if (held != OS_INVALID_HANDLE) os_close_handle(held);
        SetCurrentDirectoryW(current);
        return removed;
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

TEST_F(TreeRemoval, ATreeWithoutLinksGoesWhole) {
    // A read-only file too: the system refuses to delete one until its attribute is off.
    write_marker(scratch + L"\\tree\\sub\\read-only.txt");
    ASSERT_TRUE(SetFileAttributesW((scratch + L"\\tree\\sub\\read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_TRUE(remove_tree_from_scratch(scratch + L"\\tree"));

    EXPECT_FALSE(exists(scratch + L"\\tree"));
    expect_targets_whole();
}

// A read-only file of the tree that has a second name outside it (a hard link): its name in the
// tree goes, and the file outside keeps its content and its read-only attribute, which belong to
// the file, not to the name.
TEST_F(TreeRemoval, AReadOnlyFileWithANameOutsideTheTreeKeepsItsAttribute) {
    const std::wstring outside = scratch + L"\\targets\\linked.txt";
    write_marker(outside);
    ASSERT_TRUE(make_host_hard_link(scratch + L"\\tree\\sub\\linked.txt", outside));
    ASSERT_TRUE(SetFileAttributesW(outside.c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_TRUE(remove_tree_from_scratch(scratch + L"\\tree"));

    EXPECT_FALSE(exists(scratch + L"\\tree"));
    EXPECT_TRUE(marker_intact(outside));
    EXPECT_EQ(GetFileAttributesW(outside.c_str()) & FILE_ATTRIBUTE_READONLY, (DWORD)FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(outside.c_str(), FILE_ATTRIBUTE_NORMAL);
    expect_targets_whole();
}

// Paths of about 400, 3,700 and 5,000 units: levels of names of 200 units, made from the host
// side one level at a time. Wine opens nothing whose host path runs past 4,096 bytes, even
// relative to a folder's handle, so there the deepest levels of the last tree stay: everything
// wine can reach goes, and nothing outside the tree is touched. On Windows no limit applies.
TEST_F(TreeRemoval, TreesFarBeyond260UnitsGoWholeAndNothingElse) {
    const struct {
        int levels;
        bool within_wines_reach;
    } cases[] = {{2, true}, {18, true}, {25, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        const std::wstring top = scratch + L"\\deep";
        const std::wstring first = top + L"\\" + std::wstring(200, L'n');
        ASSERT_TRUE(CreateDirectoryW(top.c_str(), nullptr));
        ASSERT_TRUE(make_host_deep_tree(top, c.levels, 200));
        ASSERT_TRUE(exists(first + L"\\own.txt"));
        ASSERT_GT(host_path(top).size() + 201 * c.levels, c.within_wines_reach ? 400u : 5000u);

        EXPECT_EQ(remove_tree_from_scratch(top), c.within_wines_reach);

        expect_targets_whole();
        if (c.within_wines_reach) {
            EXPECT_FALSE(exists(top));
        } else {
            EXPECT_FALSE(exists(first + L"\\own.txt")) << "the levels within reach are emptied";
        }
    }
}

// Another process swaps a folder of the tree for a link to a folder outside it in the moment
// between the listing and the opening of its entries: what the link leads to stays whole.
TEST_F(TreeRemoval, AFolderSwappedForALinkMidRemovalLeavesWhatTheLinkLeadsTo) {
    static std::wstring swap_folder, moved_to;
    static std::string link_target;
    static bool swapped;
    swap_folder = scratch + L"\\tree\\sub";
    moved_to = scratch + L"\\moved";
    link_target = scratch_unix + "/targets/folder";
    swapped = false;
    tree_removal_listing_hook = [] {
        if (swapped) return;
        swapped = true;
        EXPECT_TRUE(MoveFileW(swap_folder.c_str(), moved_to.c_str())) << GetLastError();
        EXPECT_TRUE(make_host_link(swap_folder, link_target));
    };
    remove_tree_from_scratch(scratch + L"\\tree");
    tree_removal_listing_hook = nullptr;

    EXPECT_TRUE(swapped);
    expect_targets_whole();
    // The folder moved away was out of the tree when the removal got to it.
    EXPECT_TRUE(marker_intact(moved_to + L"\\own.txt"));
}

}  // namespace

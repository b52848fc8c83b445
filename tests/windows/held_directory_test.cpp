// A directory made and held in one call, and the stamp's file made and rewritten through the
// held directory, for real under wine: the handle is the directory made (by its identity), a
// name already taken is refused, every ordinary open of the folder still succeeds while it is
// held, and a file that is a second name of one elsewhere (a hard link, made from the host side)
// is never opened for writing through the directory: what it is linked to keeps its content.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "host_links.h"
#include "tree_markers.h"
#include "platform/os.h"

namespace {

class HeldDirectory : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        scratch = std::wstring(temp) + L"tarvos_held_directory_" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(scratch.c_str(), nullptr));
    }
    void TearDown() override {
        for (HANDLE handle : opened) CloseHandle(handle);
        if (host_side_available()) remove_with_host_rm(scratch, "/tarvos_held_directory_");
    }
    std::wstring scratch;
    std::vector<HANDLE> opened;
};

TEST_F(HeldDirectory, MadeAndHeldInOneCallAndStillUsableByEveryOrdinaryOpen) {
    const std::wstring made = scratch + L"\\made";
    os_handle held = os_create_directory_held(made.c_str());
    ASSERT_NE(held, OS_INVALID_HANDLE) << GetLastError();
    opened.push_back(held);
    os_file_identity identity;
    ASSERT_TRUE(os_get_file_identity(held, &identity));
    EXPECT_EQ(identity.attributes & (OS_FILE_ATTRIBUTE_DIRECTORY | OS_FILE_ATTRIBUTE_REPARSE_POINT),
              OS_FILE_ATTRIBUTE_DIRECTORY);
    // The same directory as one opened by its name.
    os_handle again = os_open_directory_held(made.c_str(), false);
    ASSERT_NE(again, OS_INVALID_HANDLE);
    opened.push_back(again);
    os_file_identity by_name;
    ASSERT_TRUE(os_get_file_identity(again, &by_name));
    EXPECT_EQ(by_name.volume, identity.volume);
    EXPECT_EQ(by_name.index, identity.index);

    // A name taken already, by a directory or a file, is refused.
    EXPECT_EQ(os_create_directory_held(made.c_str()), OS_INVALID_HANDLE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    write_marker(scratch + L"\\a_file");
    EXPECT_EQ(os_create_directory_held((scratch + L"\\a_file").c_str()), OS_INVALID_HANDLE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);

    // Held so, the folder is listed, opened with the usual sharing and entered; only its
    // removal is refused.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((made + L"\\*").c_str(), &found);
    EXPECT_NE(search, INVALID_HANDLE_VALUE) << GetLastError();
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    HANDLE plain = CreateFileW(made.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(plain, INVALID_HANDLE_VALUE) << GetLastError();
    if (plain != INVALID_HANDLE_VALUE) CloseHandle(plain);
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    EXPECT_TRUE(SetCurrentDirectoryW(made.c_str()));
    SetCurrentDirectoryW(current);
    EXPECT_FALSE(RemoveDirectoryW(made.c_str()));
}

TEST_F(HeldDirectory, TheStampsFileIsMadeNewAndRewrittenOnlyWhileItHasOneName) {
    const std::wstring made = scratch + L"\\made";
    os_handle held = os_create_directory_held(made.c_str());
    ASSERT_NE(held, OS_INVALID_HANDLE);
    opened.push_back(held);

    os_handle file = os_create_file_in_directory(held, L"stamp");
    ASSERT_NE(file, OS_INVALID_HANDLE) << GetLastError();
    ASSERT_TRUE(os_write_file(file, "12345678", 8));
    os_close_handle(file);
    EXPECT_EQ(os_create_file_in_directory(held, L"stamp"), OS_INVALID_HANDLE) << "made new only";

    // One name: written over from its start, its length kept.
    file = os_open_file_in_directory_for_update(held, L"stamp");
    ASSERT_NE(file, OS_INVALID_HANDLE) << GetLastError();
    ASSERT_TRUE(os_write_file(file, "ab", 2));
    os_close_handle(file);
    HANDLE read = CreateFileW((made + L"\\stamp").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(read, INVALID_HANDLE_VALUE);
    char content[16] = {};
    DWORD got = 0;
    ReadFile(read, content, sizeof content, &got, nullptr);
    CloseHandle(read);
    EXPECT_EQ(std::string(content, got), "ab345678");
    EXPECT_EQ(os_open_file_in_directory_for_update(held, L"missing"), OS_INVALID_HANDLE);

    if (!host_side_available()) GTEST_SKIP() << "hard links are made from wine's host side";
    // A second name of a file elsewhere: refused, and the file elsewhere keeps its content.
    const std::wstring outside = scratch + L"\\outside.txt";
    write_marker(outside);
    ASSERT_TRUE(make_host_hard_link(made + L"\\linked", outside));
    EXPECT_EQ(os_open_file_in_directory_for_update(held, L"linked"), OS_INVALID_HANDLE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    EXPECT_TRUE(marker_intact(outside));
}

}  // namespace

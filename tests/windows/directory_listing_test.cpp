// The directory listing of the seam against the real file system under wine: names, sizes,
// attributes and write times as the listing reports them, patterns, and the ends of a listing.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>

#include "platform/os.h"

namespace {

// One entry as the listing reports it; the map in `list` keys entries by name, so a name reported
// twice keeps only the fields of its last report.
struct Listed {
    uint32_t attributes;
    uint64_t size;
    int64_t write_time;
};

// Every name `pattern` lists, or the listing's error.
std::map<std::wstring, Listed> list(const std::wstring& pattern, uint32_t* error) {
    // A std::map keeps names in code-unit order, which lets the test compare them with a fixed,
    // sorted vector.
    std::map<std::wstring, Listed> names;
    os_found_file found;
    os_handle search = os_find_first_file(pattern.c_str(), &found);
    // Nothing to close when the first call fails; the error is taken at once, before any other
    // call can replace it.
    if (search == OS_INVALID_HANDLE) {
        *error = os_last_error();
        return names;
    }
    // A do-while, because the first call has already filled `found` with the first entry.
    do {
        names[found.name] = Listed{found.attributes, found.size, found.write_time};
    } while (os_find_next_file(search, &found));
    *error = os_last_error();
    // Closed only after the error is read, so the closing call cannot change the error that ended
    // the listing.
    os_find_close(search);
    return names;
}

// The system's own last write time for `path`, its two 32-bit halves joined into one number (high
// 1, low 5 gives 4294967301), or -1 when the attributes cannot be read.
int64_t write_time_of(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (int64_t)(((uint64_t)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime);
}

TEST(DirectoryListing, ReportsWhatTheFileSystemHolds) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id in the folder name keeps runs in separate processes from sharing a folder.
    const std::wstring folder = std::wstring(temp) + L"listing_" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\app-0000000000000001").c_str(), nullptr));
    HANDLE file = CreateFileW((folder + L"\\app-data.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at;
    // The file gets its 5000-byte length by moving the pointer and setting the end there; no bytes
    // are written.
    at.QuadPart = 5000;
    SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    CloseHandle(file);
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\other").c_str(), nullptr));

    uint32_t error = 0;
    std::map<std::wstring, Listed> all = list(folder + L"\\*", &error);
    EXPECT_EQ(error, 18u) << "the listing ends with ERROR_NO_MORE_FILES";
    std::vector<std::wstring> names;
    for (auto& entry : all) names.push_back(entry.first);
    // "." and ".." sort first because '.' comes before every letter; "app-0..." precedes
    // "app-data.bin" since '0' sorts before 'd'.
    EXPECT_EQ(names, (std::vector<std::wstring>{L".", L"..", L"app-0000000000000001", L"app-data.bin", L"other"}));
    EXPECT_NE(all[L"app-0000000000000001"].attributes & OS_FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(all[L"app-data.bin"].attributes & OS_FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(all[L"app-data.bin"].size, 5000u);
    EXPECT_EQ(all[L"app-data.bin"].write_time, write_time_of(folder + L"\\app-data.bin"));
    // Above zero, which rules out the -1 of a failed attribute read.
    EXPECT_GT(all[L"app-data.bin"].write_time, 0);

    // A pattern narrows the listing, letter case aside; a name without wildcards lists itself.
    std::map<std::wstring, Listed> matching = list(folder + L"\\APP-*", &error);
    // "APP-*" matches both lower-case "app-" names but not "other".
    EXPECT_EQ(matching.size(), 2u);
    EXPECT_EQ(matching.count(L"app-0000000000000001"), 1u);
    EXPECT_EQ(list(folder + L"\\app-data.bin", &error).size(), 1u);

    // Nothing matches, and no such folder.
    EXPECT_TRUE(list(folder + L"\\nothing*", &error).empty());
    // A pattern that matches nothing and a pattern inside a missing folder each end with their own
    // error code.
    EXPECT_EQ(error, 2u);
    EXPECT_TRUE(list(folder + L"\\missing\\*", &error).empty());
    EXPECT_EQ(error, 3u);

    // Contents go before the folder, which can be removed only once empty; an earlier failed
    // ASSERT skips this cleanup.
    DeleteFileW((folder + L"\\app-data.bin").c_str());
    RemoveDirectoryW((folder + L"\\app-0000000000000001").c_str());
    RemoveDirectoryW((folder + L"\\other").c_str());
    RemoveDirectoryW(folder.c_str());
}

}  // namespace

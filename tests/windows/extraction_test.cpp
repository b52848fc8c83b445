// Extraction for real: a block unpacked by a process built like the launcher into a directory
// on the real file system, then compared file by file.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "process_runner.h"
#include "tests/common/payload_builder.h"

namespace {

// Only a path is built here; the extraction itself creates the directory.
std::wstring fresh_directory(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
}

void write_file(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
}

// "<missing>" stands in for a file that cannot be opened. Reading goes in 64 KiB chunks until a
// read fails or returns zero bytes.
std::string read_file(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

// The block is written beside the target as `directory` + ".block": the entries' stream,
// compressed into a zstd frame and wrapped as a payload block. The probe unpacks it, and the block
// is deleted whatever the outcome.
ProcessResult extract(const std::vector<Entry>& entries, const std::wstring& directory) {
    std::wstring block_path = directory + L".block";
    write_file(block_path, payload_block_of(zstd_frame(payload_stream(entries))));
    std::wstring program = beside_tests(L"probe.exe");
    ProcessResult result =
        run_process(program, L"probe extract \"" + block_path + L"\" \"" + directory + L"\"");
    DeleteFileW(block_path.c_str());
    return result;
}

TEST(WindowsExtraction, TreeComesOutByteIdentical) {
    std::wstring directory = fresh_directory(L"tarvos_extract_");
    // 32768 bytes of 1 followed by a single 2, so the byte past the 32768 mark must land at the
    // very end.
    std::string two_chunks(32769, '\x01');
    two_chunks[32768] = '\x02';
    std::string binary;
    // Bytes vary along the file: for i = 512, 3584 + 1 = 3585, whose low byte is 1.
    for (int i = 0; i < 300000; ++i) binary += (char)(i * 7 + (i >> 9));
    // Nested folders, an empty file, a non-ASCII name and one path given twice.
    const std::vector<Entry> entries = {
        {L"main.dll", "MZ main"},
        {L"lib\\deep\\er\\x.dll", binary},
        {L"empty.txt", ""},
        {L"data\\two_chunks.bin", two_chunks},
        {L"data\\caf\u00e9 \u65e5.txt", "non-ASCII name"},
        {L"data\\same.txt", "first"},
        {L"data\\same.txt", "later"},
    };
    ProcessResult result = extract(entries, directory);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
    EXPECT_EQ(read_file(directory + L"\\main.dll"), "MZ main");
    EXPECT_TRUE(read_file(directory + L"\\lib\\deep\\er\\x.dll") == binary);
    EXPECT_EQ(read_file(directory + L"\\empty.txt"), "");
    EXPECT_TRUE(read_file(directory + L"\\data\\two_chunks.bin") == two_chunks);
    EXPECT_EQ(read_file(directory + L"\\data\\caf\u00e9 \u65e5.txt"), "non-ASCII name");
    // Of the two entries for the same path, the later one's content is what stays.
    EXPECT_EQ(read_file(directory + L"\\data\\same.txt"), "later");
    remove_tree(directory);
}

TEST(WindowsExtraction, UnwritableEntryPathEndsWithTheOpenMessage) {
    std::wstring directory = fresh_directory(L"tarvos_unwritable_");
    // "sub" is a directory by the time the last entry wants it as a file.
    ProcessResult result = extract({{L"main.dll", "m"}, {L"sub\\f", "f"}, {L"sub", "x"}}, directory);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 2u);
    EXPECT_EQ(result.out, "");
    // Each wide unit is copied into one char, so this equals the message's path only while the
    // temp path is ASCII.
    std::string path(directory.begin(), directory.end());
    EXPECT_EQ(result.err, "Error, failed to open '" + path + "\\sub' for writing.\r\n");
    EXPECT_EQ(read_file(directory + L"\\main.dll"), "m") << "what was written stays";
    remove_tree(directory);
}

TEST(WindowsExtraction, BlockWithoutMagicEndsWithTheHeaderMessage) {
    std::wstring directory = fresh_directory(L"tarvos_nomagic_");
    std::wstring block_path = directory + L".block";
    // "QVX" stands where the block's start is expected, ahead of a valid frame, so only the header
    // check can fail.
    write_file(block_path, "QVX" + zstd_frame(payload_stream({{L"a", "b"}})));
    std::wstring program = beside_tests(L"probe.exe");
    ProcessResult result =
        run_process(program, L"probe extract \"" + block_path + L"\" \"" + directory + L"\"");
    DeleteFileW(block_path.c_str());
    EXPECT_EQ(result.exit_code, 2u);
    // This message goes to stdout, while the open failure above goes to stderr.
    EXPECT_EQ(result.out, "Error, couldn't find attached data header.\r\n");
    // A failed header check stops before the target directory is created.
    EXPECT_EQ(GetFileAttributesW(directory.c_str()), INVALID_FILE_ATTRIBUTES)
        << "nothing is created";
}

}  // namespace

// Executables packed with a directory spec of their own (make_apps: hello_myapp.exe,
// hello_tokens.exe, hello_progdir.exe), run for real: the application runs from the stored
// directory, sees the same world as with the built-in spec, and the directory is gone
// afterwards. Specs that name the temporary directory itself (hello_up_*.exe) are refused.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

std::string read_text(const std::wstring& path) {
    std::ifstream in(path.c_str());
    std::string text;
    std::getline(in, text);
    return text;
}

bool exists(const std::string& utf8_path) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8_path.c_str(), -1, nullptr, 0);
    std::wstring path(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8_path.c_str(), -1, &path[0], n);
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(ExtractDir, StoredSpecNamesTheDirectoryAndItIsRemoved) {
    // {NAME} and {PAYLOAD_ID} were replaced when packing; make_apps wrote the block's id as
    // sha256sum computed it.
    const std::string payload_id = read_text(packed(L"hello_tokens.payload_id"));
    ASSERT_TRUE(std::regex_match(payload_id, std::regex("[0-9a-f]{16}"))) << payload_id;
    struct Case {
        const wchar_t* exe;
        std::string prefix;  // of the directory's name, before "{PID}_{RANDOM}"
    } const cases[] = {
        {L"hello_myapp.exe", "myapp_"},
        {L"hello_tokens.exe", "hello_tokens_" + payload_id + "_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.exe));
        ProcessResult result = run_packed(packed(c.exe), L"one");
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
        EXPECT_EQ(result.err, "");
        Report report = parse_report(result.out);
        std::string directory = utf8(temp_directory()) + "\\" + c.prefix + std::to_string(result.process_id) +
                                "_" + report.env["TARVOS_ONEFILE_RANDOM"];
        EXPECT_EQ(report.main_module, directory + "\\app_main.dll");
        ASSERT_EQ(report.argv.size(), 2u);
        EXPECT_EQ(report.argv[1], "one");
        EXPECT_EQ(report.library, "Hello from greeting.dll");
        EXPECT_EQ(report.data, "This line comes from data\\message.txt inside the packed application.");
        EXPECT_EQ(report.env["TARVOS_ONEFILE_TIME_US"], "<absent>") << "the stored spec has no {TIME_US}";
        EXPECT_FALSE(exists(directory)) << directory;
    }
}

// A folder of the test's own in the temp directory, with one file in it, removed at the end.
struct ScratchFolder {
    std::wstring path;
    explicit ScratchFolder(const std::wstring& name) : path(temp_directory() + L"\\" + name) {
        remove_tree(path);
        CreateDirectoryW(path.c_str(), nullptr);
        HANDLE file = CreateFileW((path + L"\\keep.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                  nullptr);
        CloseHandle(file);
    }
    ~ScratchFolder() { remove_tree(path); }
    // The names in the folder, "." and ".." aside.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) return found;
        do {
            std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..") found.push_back(utf8(name));
        } while (FindNextFileW(search, &entry));
        FindClose(search);
        return found;
    }
};

TEST(ExtractDir, SpecNamingTheTemporaryDirectoryItselfIsRefusedAndNothingIsTouched) {
    // The temporary directory of these runs is a scratch folder: an executable that went ahead
    // would unpack into it and remove it at the end.
    ScratchFolder temp(L"tarvos_e2e_refused_temp");
    struct Case {
        const wchar_t* exe;
        std::string spec;
    } const cases[] = {
        {L"hello_up_slash.exe", "{TEMP}\\x{PID}/.."},
        // Wine drops ".. " at a path's end as a whole, where Windows reads it as "..": the
        // blank case is shown through the fake platform only.
        {L"hello_up_dotdot.exe", "{TEMP}\\x{PID}\\.."},
    };
    // Set in this process, so that the started one inherits them in place of the usual ones.
    wchar_t tmp[MAX_PATH], temp_variable[MAX_PATH];
    GetEnvironmentVariableW(L"TMP", tmp, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", temp_variable, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", temp.path.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.path.c_str());
    std::vector<ProcessResult> results;
    for (const Case& c : cases) results.push_back(run_packed(packed(c.exe), L"one"));
    SetEnvironmentVariableW(L"TMP", tmp);
    SetEnvironmentVariableW(L"TEMP", temp_variable);
    for (size_t i = 0; i < results.size(); ++i) {
        const Case& c = cases[i];
        const ProcessResult& result = results[i];
        SCOPED_TRACE(utf8(c.exe));
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, 2u) << result.out << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Error, directory spec '" + c.spec + "' names '" + utf8(temp.path) +
                                  "', which is not a folder below '" + utf8(temp.path) + "\\'.\r\n");
    }
    EXPECT_EQ(temp.names(), std::vector<std::string>{"keep.txt"}) << "the folder is as it was";
}

// A default run's directory is made new: a folder already at its expanded name (here the one
// the process id names, made while the process waits to begin) is somebody else's. The run ends
// as for a directory that cannot be made, and the folder stays as it was.
TEST(ExtractDir, AFolderAlreadyAtTheExpandedNameIsNeitherWrittenIntoNorRemoved) {
    ScratchFolder temp(L"tarvos_e2e_existing");
    const std::wstring exe = packed(L"hello_pid_dir.exe");
    // Set in this process, so that the started one inherits them in place of the usual ones.
    wchar_t tmp[MAX_PATH], temp_variable[MAX_PATH];
    GetEnvironmentVariableW(L"TMP", tmp, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", temp_variable, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", temp.path.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.path.c_str());
    StartedProcess started = start_process(exe, L"\"" + exe + L"\" one", {}, true);
    SetEnvironmentVariableW(L"TMP", tmp);
    SetEnvironmentVariableW(L"TEMP", temp_variable);
    ASSERT_NE(started.process, nullptr);
    const std::wstring theirs = temp.path + L"\\tvpid_" + std::to_wstring(started.process_id);
    ASSERT_TRUE(CreateDirectoryW(theirs.c_str(), nullptr));
    HANDLE notes = CreateFileW((theirs + L"\\notes.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(notes, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(notes, "mine", 4, &written, nullptr);
    CloseHandle(notes);
    resume_process(started);
    ProcessResult result = finish_process(started, 60000);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 2u) << result.out << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error, failed to open '" + utf8(theirs) + "\\app_main.dll' for writing.\r\n");
    EXPECT_EQ(read_text(theirs + L"\\notes.txt"), "mine");
    std::vector<std::string> names = temp.names();
    EXPECT_EQ(names.size(), 2u) << "keep.txt and the folder, as they were";
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((theirs + L"\\*").c_str(), &entry);
    int count = 0;
    if (search != INVALID_HANDLE_VALUE) {
        do count += wcscmp(entry.cFileName, L".") != 0 && wcscmp(entry.cFileName, L"..") != 0;
        while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    EXPECT_EQ(count, 1) << "nothing written into it";
}

TEST(ExtractDir, ProgramDirIsTheExecutablesFolderHoweverItWasStarted) {
    // Started from another current directory by a bare name (as through PATH) and by a relative
    // path: the launcher and its child both unpack beside the executable.
    const std::wstring exe = packed(L"hello_progdir.exe");
    const std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
    const std::wstring parent_folder = folder.substr(0, folder.find_last_of(L'\\'));
    ScratchFolder current(L"tarvos_e2e_elsewhere");
    struct Case {
        std::wstring current_directory;
        std::wstring typed;
    } const cases[] = {
        {current.path, L"hello_progdir"},
        {parent_folder, L"e2e\\hello_progdir.exe"},
    };
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.typed));
        SetCurrentDirectoryW(c.current_directory.c_str());
        ProcessResult result = run_process(exe, c.typed + L" one", {}, 60000);
        SetCurrentDirectoryW(before);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
        EXPECT_EQ(result.err, "");
        Report report = parse_report(result.out);
        std::string directory = utf8(folder) + "\\progdir_" + std::to_string(result.process_id) + "_" +
                                report.env["TARVOS_ONEFILE_RANDOM"];
        EXPECT_EQ(report.main_module, directory + "\\app_main.dll");
        EXPECT_EQ(report.env["TARVOS_ORIGINAL_ARGV0"], utf8(c.typed));
        EXPECT_FALSE(exists(directory)) << directory;
        EXPECT_EQ(current.names(), std::vector<std::string>{"keep.txt"}) << "nothing in the caller's folder";
    }
}

}  // namespace

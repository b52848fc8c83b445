// The packed example application run for real: what run_code receives, the exit code that
// comes back whole, and the temp directory as clean afterwards as before.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

// Keeps everything before the last backslash, in UTF-8: "C:\t\hello.exe" gives "C:\t"; a path with
// no backslash comes back whole, since substr(0, npos) takes it all.
std::string directory_of(const std::wstring& path) {
    return utf8(path.substr(0, path.find_last_of(L'\\')));
}

// One run with no arguments: the report must show the launcher's own path as argv[0], a fresh set
// of TARVOS_ variables, a main module inside this run's extraction directory, and no directory
// left afterwards.
TEST(EndToEnd, ApplicationSeesItsWorldAndNothingIsLeftBehind) {
    const std::wstring exe = packed(L"hello.exe");
    ProcessResult result = run_packed(exe, L"");
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    Report report = parse_report(result.out);

    // No arguments were given, so exactly one entry; ASSERT stops here so that argv[0] is never
    // read from an empty list.
    ASSERT_EQ(report.argv.size(), 1u);
    EXPECT_EQ(report.argv[0], utf8(exe)) << "argv[0] is the launcher's own path";
    EXPECT_EQ(report.env["TARVOS_ONEFILE_PARENT"], std::to_string(result.process_id));
    // In the default run no START value reaches the application, and the report prints <absent>
    // for it.
    EXPECT_EQ(report.env["TARVOS_ONEFILE_START"], "<absent>");
    EXPECT_TRUE(std::regex_match(report.env["TARVOS_ONEFILE_TIME_US"], std::regex(R"(\d{6})")));
    // Eleven characters: ten from the letters, digits, "_" and "-", the last from a set of
    // sixteen.
    EXPECT_TRUE(std::regex_match(report.env["TARVOS_ONEFILE_RANDOM"],
                                 std::regex(R"([A-Za-z0-9_-]{10}[AEIMQUYcgkosw048])")));
    EXPECT_EQ(report.env["TARVOS_ONEFILE_DIRECTORY"], directory_of(exe));
    EXPECT_EQ(report.env["TARVOS_ORIGINAL_ARGV0"], utf8(exe));

    // The directory name joins the launcher's process id, TIME_US and RANDOM with underscores:
    // process 1234, "012345" and "abc" give temp\onefile_1234_012345_abc.
    std::string extraction = utf8(temp_directory()) + "\\onefile_" +
                             std::to_string(result.process_id) + "_" +
                             report.env["TARVOS_ONEFILE_TIME_US"] + "_" +
                             report.env["TARVOS_ONEFILE_RANDOM"];
    EXPECT_EQ(report.main_module, extraction + "\\app_main.dll");
    // The child reports its current folder, which must equal this test process's own.
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    EXPECT_EQ(report.current_directory, utf8(current)) << "the child shares our directory";
    EXPECT_EQ(report.library, "Hello from greeting.dll") << "found beside the main module";
    EXPECT_EQ(report.data, "This line comes from data\\message.txt inside the packed application.");

    // Nothing named for this launcher's process id may remain in the temp directory.
    EXPECT_TRUE(leftover_directories(result.process_id).empty());
}

// An application whose unpacked paths run far beyond 260 units, started from a folder of its
// own: its directory goes whole and the current folder keeps everything (the shell's removal
// that the launcher used before deleted the current folder's content under wine).
TEST(EndToEnd, PathsFarBeyond260UnitsGoAndTheCurrentFolderStays) {
    // CreateDirectoryW results are not checked: if the folder already stands, it is used as it is.
    const std::wstring current_folder = temp_directory() + L"\\tarvos_e2e_cwd";
    CreateDirectoryW(current_folder.c_str(), nullptr);
    CreateDirectoryW((current_folder + L"\\sub").c_str(), nullptr);
    for (const wchar_t* name : {L"\\a.txt", L"\\sub\\b.txt"}) {
        // CREATE_ALWAYS makes or empties each file, so both exist with no content before the run.
        HANDLE file = CreateFileW((current_folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    // The launcher inherits this folder as its current folder.
    ASSERT_TRUE(SetCurrentDirectoryW(current_folder.c_str()));
    ProcessResult result = run_packed(packed(L"hello_long.exe"), L"");
    // The old folder is restored before any ASSERT can return, so later tests never start in the
    // test folder.
    SetCurrentDirectoryW(before);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
    EXPECT_TRUE(leftover_directories(result.process_id).empty()) << "the deep directory went whole";
    // Both the file in the folder and the one in its subfolder must survive the launcher's removal
    // of its own deep directory.
    EXPECT_NE(GetFileAttributesW((current_folder + L"\\a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW((current_folder + L"\\sub\\b.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    // Files go first, because RemoveDirectoryW only removes an empty directory.
    DeleteFileW((current_folder + L"\\sub\\b.txt").c_str());
    DeleteFileW((current_folder + L"\\a.txt").c_str());
    RemoveDirectoryW((current_folder + L"\\sub").c_str());
    RemoveDirectoryW(current_folder.c_str());
}

// The command line's first word differs from the executable's path: argv[0] must still be the
// path, and the typed word only arrives as TARVOS_ORIGINAL_ARGV0.
TEST(EndToEnd, TypedProgramNameTravelsInTheEnvironment) {
    // argv[0] as typed reaches the application only through TARVOS_ORIGINAL_ARGV0.
    const std::wstring exe = packed(L"dir with sp\u00e4ce\\hello copy.exe");
    ProcessResult result = run_process(exe, L"hello-as-typed one", {}, 60000);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
    Report report = parse_report(result.out);
    // Two entries: the launcher's path and "one".
    ASSERT_EQ(report.argv.size(), 2u);
    EXPECT_EQ(report.argv[0], utf8(exe));
    EXPECT_EQ(report.argv[1], "one");
    EXPECT_EQ(report.env["TARVOS_ORIGINAL_ARGV0"], "hello-as-typed");
    EXPECT_EQ(report.env["TARVOS_ONEFILE_DIRECTORY"], directory_of(exe));
    EXPECT_TRUE(leftover_directories(result.process_id).empty());
}

// Each case is split here by CommandLineToArgvW to get the expected list, then run for real; the
// report must list the same strings.
TEST(EndToEnd, ArgumentsArriveAsTheParentGotThem) {
    // Each command line is split by the system's own splitter; the child must see the same
    // list after argv[0], empty arguments included.
    const std::wstring cases[] = {
        L"plain two",
        L"\"with space\" \"tab\there\"",
        L"\"say \\\"hi\\\"\" \\\"lone",
        L"\"C:\\My Dir\\\\\" C:\\plain\\ \"a\\\\\\\"b\"",
        L"\"trailing backslashes\\\\\\\\\"",
        L"\"\" x \"\"",
        L"x \"\" b \"\"",
        L"\"\"",
        L"\u65e5\u672c\u8a9e \"caf\u00e9 cr\u00e8me\"",
        L"\"a\"\"b\"",
    };
    const std::wstring exe = packed(L"hello.exe");
    for (const std::wstring& arguments : cases) {
        SCOPED_TRACE(utf8(arguments));
        std::wstring command_line = L"\"" + exe + L"\" " + arguments;
        // count includes argv[0], which is skipped and replaced by the launcher's path.
        int count = 0;
        wchar_t** split = CommandLineToArgvW(command_line.c_str(), &count);
        std::vector<std::string> want = {utf8(exe)};
        for (int i = 1; i < count; ++i) want.push_back(utf8(split[i]));
        // The split array is one allocation from the system and goes back through LocalFree once
        // its strings are copied.
        LocalFree(split);
        // A first argument that is a number would pick the exit code; these never are.
        ProcessResult result = run_process(exe, command_line, {}, 60000);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(parse_report(result.out).argv, want);
        EXPECT_TRUE(leftover_directories(result.process_id).empty());
    }
}

// Empty arguments in the middle and at the end must arrive as empty strings, not be dropped.
TEST(EndToEnd, EmptyArgumentsReachTheApplication) {
    const std::wstring exe = packed(L"hello.exe");
    ProcessResult result = run_packed(exe, L"x \"\" b \"\"");
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
    std::vector<std::string> want = {utf8(exe), "x", "", "b", ""};
    EXPECT_EQ(parse_report(result.out).argv, want);
    EXPECT_TRUE(leftover_directories(result.process_id).empty());
}

// Codes with the top bit set check that all 32 bits return unsigned; "crash" must end with the
// same code as the explicit 0xC0000005.
TEST(EndToEnd, ExitCodesPassThroughWhole) {
    struct Case {
        const wchar_t* argument;
        uint32_t want;
    } const cases[] = {
        {L"0", 0},
        {L"7", 7},
        {L"0xFFFFFFFF", 0xFFFFFFFFu},
        {L"0xC0000005", 0xC0000005u},
        {L"crash", 0xC0000005u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.argument));
        ProcessResult result = run_packed(packed(L"hello.exe"), c.argument);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, c.want);
        EXPECT_TRUE(leftover_directories(result.process_id).empty());
    }
}

// Values left in the environment as if by an earlier run: the launcher must make fresh TIME_US and
// RANDOM values and pass no START.
TEST(EndToEnd, StaleValuesFromAnEarlierRunAreNotReused) {
    ProcessResult result = run_packed(packed(L"hello.exe"), L"",
                                      {L"TARVOS_ONEFILE_TIME_US=999999",
                                       L"TARVOS_ONEFILE_RANDOM=staleRandom",
                                       L"TARVOS_ONEFILE_START=5"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0u);
    Report report = parse_report(result.out);
    EXPECT_NE(report.env["TARVOS_ONEFILE_TIME_US"], "999999");
    EXPECT_NE(report.env["TARVOS_ONEFILE_RANDOM"], "staleRandom");
    EXPECT_EQ(report.env["TARVOS_ONEFILE_START"], "<absent>");
    EXPECT_TRUE(leftover_directories(result.process_id).empty());
}

// A PARENT value naming another live process, first this test and then a sleeping probe, must not
// make the launcher act as a child: it still unpacks and reports itself as parent.
TEST(EndToEnd, ParentVariableNamingAnotherProgramDoesNotMakeAChild) {
    // Our own id (another program), then the id of an unrelated live process.
    std::wstring probe = beside_tests(L"probe.exe");
    PROCESS_INFORMATION sleeper = {};
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // The probe is told to sleep for 20 seconds, so its id stays in use while both runs are made.
    std::wstring sleeper_line = L"probe sleep 20000";
    ASSERT_TRUE(CreateProcessW(probe.c_str(), &sleeper_line[0], nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &sleeper));
    const uint32_t ids[] = {GetCurrentProcessId(), sleeper.dwProcessId};
    for (uint32_t id : ids) {
        SCOPED_TRACE(id);
        ProcessResult result = run_packed(packed(L"hello.exe"), L"",
                                          {L"TARVOS_ONEFILE_PARENT=" + std::to_wstring(id)});
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
        Report report = parse_report(result.out);
        EXPECT_EQ(report.env["TARVOS_ONEFILE_PARENT"], std::to_string(result.process_id))
            << "it unpacked and started its own child";
        EXPECT_EQ(report.library, "Hello from greeting.dll");
        EXPECT_TRUE(leftover_directories(result.process_id).empty());
    }
    // The sleeper is ended and both handles closed once both ids are tried.
    TerminateProcess(sleeper.hProcess, 0);
    CloseHandle(sleeper.hProcess);
    CloseHandle(sleeper.hThread);
}

// Started directly so its process id is known while it runs; "sleep 3000" keeps it alive long
// enough to open a file in its directory.
TEST(EndToEnd, FileHeldOpenElsewhereLeavesTheDirectoryWithoutAWord) {
    const std::wstring exe = packed(L"hello.exe");
    std::wstring command_line = L"\"" + exe + L"\" sleep 3000";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(CreateProcessW(exe.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &info));
    // Wait for the extraction, then hold a file open without sharing deletion.
    HANDLE held = INVALID_HANDLE_VALUE;
    std::wstring directory;
    // Polls up to 200 times, 50 ms apart, about ten seconds, until the directory appears and the
    // file opens.
    for (int i = 0; i < 200 && held == INVALID_HANDLE_VALUE; ++i) {
        std::vector<std::wstring> found = leftover_directories(info.dwProcessId);
        if (!found.empty()) {
            directory = found[0];
            // Only FILE_SHARE_READ: without FILE_SHARE_DELETE the file cannot be deleted while
            // this handle is open, so the directory cannot go.
            held = CreateFileW((directory + L"\\data\\message.txt").c_str(), GENERIC_READ,
                               FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        }
        if (held == INVALID_HANDLE_VALUE) Sleep(50);
    }
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
    // Starts at 1 so that a failed GetExitCodeProcess never reads as the expected 0.
    DWORD exit_code = 1;
    GetExitCodeProcess(info.hProcess, &exit_code);
    EXPECT_EQ(exit_code, 0u) << "a directory left behind is no failure of the run";
    EXPECT_NE(GetFileAttributesW(directory.c_str()), INVALID_FILE_ATTRIBUTES)
        << "the held file kept its directory";
    // The handle closes before remove_tree, since the held file would stop its removal too.
    CloseHandle(held);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    remove_tree(directory);
}

}  // namespace

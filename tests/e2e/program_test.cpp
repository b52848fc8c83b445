// Programs packed as they are: the example application built as an ordinary program (for the
// console, with windows, for x86), which the launcher unpacks and starts as its own child in a
// job, in the default run and from the cache, with --start-in app, and killed with its launcher.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

const std::string kData = "This line comes from data\\message.txt inside the packed application.";

std::string directory_of(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

std::string current_folder() {
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    return utf8(current);
}

std::string read_first_line(const std::wstring& path) {
    std::string text = file_text(path);
    return text.substr(0, text.find_first_of("\r\n"));
}

// Runs the packed program `name` with arguments of every awkward kind and checks what the
// program saw and that its folder is gone.
void expect_started_as_it_is(const wchar_t* name) {
    SCOPED_TRACE(utf8(name));
    const std::wstring exe = packed(name);
    ProcessResult result = run_packed(exe, L"0xC0000135 \"a b\" \"\" \"say \\\"hi\\\"\" caf\u00e9");
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0xC0000135u) << "all 32 bits\n" << result.out << result.err;
    EXPECT_EQ(result.err, "");
    Report report = parse_report(result.out);
    std::string extraction = utf8(temp_directory()) + "\\onefile_" + std::to_string(result.process_id) + "_" +
                             report.env["TARVOS_ONEFILE_TIME_US"] + "_" + report.env["TARVOS_ONEFILE_RANDOM"];
    EXPECT_EQ(report.main_module, extraction + "\\hello_program.exe") << "its own path, in the unpacked folder";
    EXPECT_EQ(report.argv, (std::vector<std::string>{extraction + "\\hello_program.exe", "0xC0000135", "a b", "",
                                                     "say \"hi\"", "caf\xc3\xa9"}));
    EXPECT_NE(report.process, std::to_string(result.process_id)) << "a process of its own";
    EXPECT_EQ(report.env["TARVOS_ONEFILE_PARENT"], std::to_string(result.process_id));
    EXPECT_EQ(report.env["TARVOS_ORIGINAL_ARGV0"], utf8(exe));
    EXPECT_EQ(report.env["TARVOS_ONEFILE_DIRECTORY"], directory_of(utf8(exe)));
    EXPECT_EQ(report.library, "Hello from greeting.dll");
    EXPECT_EQ(report.data, kData) << "found through its own module path";
    EXPECT_EQ(report.current_directory, current_folder()) << "the caller's folder, without --start-in app";
    EXPECT_EQ(report.relative_data, "<missing>");
    EXPECT_TRUE(leftover_directories(result.process_id).empty());
}

TEST(ProgramMainModule, StartsAsItIsFromTheUnpackedFolderWithTheCallersArguments) {
    // The same program for the console and with windows.
    for (const wchar_t* name : {L"program.exe", L"program_gui.exe"}) expect_started_as_it_is(name);
}

// Run by wine's 32-bit part, which only a machine that runs 32-bit code has: CTest runs this
// test on its own (e2e.program_x86) and reports it skipped elsewhere.
TEST(ProgramMainModule, X86ProgramStartsFromTheSixtyFourBitLauncher) { expect_started_as_it_is(L"program32.exe"); }

TEST(ProgramMainModule, StartInAppGivesEitherKindTheUnpackedFolder) {
    for (const wchar_t* name : {L"program_start_in.exe", L"program_gui_start_in.exe", L"hello_start_in.exe"}) {
        SCOPED_TRACE(utf8(name));
        ProcessResult result = run_packed(packed(name), L"7");
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, 7u) << result.out << result.err;
        Report report = parse_report(result.out);
        EXPECT_EQ(report.current_directory, directory_of(report.main_module));
        if (std::wstring(name) != L"hello_start_in.exe") EXPECT_EQ(report.relative_data, kData);
        EXPECT_TRUE(leftover_directories(result.process_id).empty()) << "the folder it started in goes too";
    }
}

std::wstring cached_program_directory() {
    wchar_t folder[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, folder);
    std::string id = read_first_line(packed(L"program_cached.payload_id"));
    return std::wstring(folder) + L"\\tarvos-onefile\\program_cached-" + std::wstring(id.begin(), id.end());
}

TEST(ProgramMainModule, ACachedProgramRunsFromTheCacheOnEveryStart) {
    const std::wstring exe = packed(L"program_cached.exe");
    const std::string directory = utf8(cached_program_directory());
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        ProcessResult result = run_packed(exe, L"0xFFFFFFFE \"\"");
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, 0xFFFFFFFEu) << result.out << result.err;
        Report report = parse_report(result.out);
        EXPECT_EQ(report.main_module, directory + "\\hello_program.exe");
        EXPECT_EQ(report.argv, (std::vector<std::string>{directory + "\\hello_program.exe", "0xFFFFFFFE", ""}));
        EXPECT_EQ(report.data, kData);
        EXPECT_NE(report.process, std::to_string(result.process_id));
        EXPECT_NE(GetFileAttributesW(cached_program_directory().c_str()), INVALID_FILE_ATTRIBUTES) << "the cache stays";
    }
}

// Started inside a job of someone else's that allows no breakaway (a service manager's, a build
// system's): the program runs all the same and its exit code comes back.
TEST(ProgramMainModule, RunsInsideAJobThatAllowsNoBreakaway) {
    HANDLE outer = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(outer, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ASSERT_TRUE(SetInformationJobObject(outer, JobObjectExtendedLimitInformation, &limits, sizeof limits));
    const std::wstring exe = packed(L"program.exe");
    StartedProcess launcher = start_process(exe, L"\"" + exe + L"\" 42", {}, true);
    ASSERT_NE(launcher.process, nullptr);
    ASSERT_TRUE(AssignProcessToJobObject(outer, (HANDLE)launcher.process)) << GetLastError();
    resume_process(launcher);
    ProcessResult result = finish_process(launcher, 30000);
    CloseHandle(outer);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 42u) << result.out << result.err;
    EXPECT_EQ(parse_report(result.out).data, kData);
    EXPECT_TRUE(leftover_directories(result.process_id).empty());
}

// The program runs until it is ended; the launcher is killed from outside, as Task Manager
// does: the job ends the program with it.
TEST(ProgramMainModule, AKilledLauncherTakesTheProgramWithIt) {
    for (const wchar_t* name : {L"program.exe", L"program_cached.exe"}) {
        SCOPED_TRACE(utf8(name));
        wchar_t folder[MAX_PATH], marker[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, L"pid", 0, marker);
        DeleteFileW(marker);
        std::wstring command_line = L"\"" + packed(name) + L"\" wait \"" + marker + L"\"";
        StartedProcess launcher = start_process(packed(name), command_line);
        ASSERT_NE(launcher.process, nullptr);
        std::string pid;
        for (int waited = 0; waited < 30000 && pid.empty(); waited += 50) {
            Sleep(50);
            pid = read_first_line(marker);
        }
        if (pid.empty()) {
            // What the launcher said, if it ended: why the program did not start.
            ProcessResult said = finish_process(launcher, 0);
            FAIL() << "the program did not start; the launcher " << (said.finished ? "ended" : "still ran")
                   << " with " << said.exit_code << ": " << said.out << said.err;
        }
        HANDLE program = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, (DWORD)std::stoul(pid));
        ASSERT_NE(program, nullptr);
        ASSERT_TRUE(TerminateProcess((HANDLE)launcher.process, 9));
        DWORD ended = WaitForSingleObject(program, 1000);
        EXPECT_EQ(ended, WAIT_OBJECT_0) << "the program outlived its launcher by more than a second";
        if (ended != WAIT_OBJECT_0) TerminateProcess(program, 1);
        CloseHandle(program);
        finish_process(launcher, 5000);
        DeleteFileW(marker);
        // A killed launcher removes nothing itself (Leftovers.* follow what it leaves).
        for (const std::wstring& left : leftover_directories(launcher.process_id)) remove_tree(left);
    }
}

}  // namespace

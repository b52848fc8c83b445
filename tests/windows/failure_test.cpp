// Failure endings of a real GUI-subsystem program: the exact text on the exact stream (the
// runtime's text-mode streams write each line feed as CR LF), exit code 2 for a reported failure, and an abort that writes nothing and shows no dialog (a
// dialog would keep the process alive past the timeout).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/win32/window_station.h"
#include "process_runner.h"

namespace {

ProcessResult probe(const std::wstring& arguments) {
    std::wstring program = beside_tests(L"probe.exe");
    return run_process(program, L"\"" + program + L"\" " + arguments);
}

bool is_abort_status(uint32_t code) { return code == 0xC0000409u || code == 3u; }

TEST(WindowsFailure, ReportedFailuresExitWithTwo) {
    struct Case {
        const wchar_t* arguments;
        std::string out;
        std::string err;
    } const cases[] = {
        {L"decode", "Error, couldn't decode attached data.\r\n", ""},
        {L"header", "Error, couldn't find attached data header.\r\n", ""},
        {L"open C:\\no\\such\\caf\u00e9.dll", "",
         "Error, failed to open 'C:\\no\\such\\caf\xc3\xa9.dll' for writing.\r\n"},
        {L"unpack", "",
         "Error, couldn't unpack file to target path. ([Error 112] " + system_text(112) + ")\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.out + c.err));
        ProcessResult result = probe(c.arguments);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, 2u);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(WindowsFailure, SystemErrorLineCarriesTheSystemsOwnText) {
    std::string text = system_text(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.empty()) << "the system has a text for error 2";
    ProcessResult result = probe(L"system-error 2");
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 2u);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error, couldn't launch child ([Error 2] " + text + ")\r\n");
}

TEST(WindowsFailure, AbortIsSilentAndEndsWithTheRuntimesStatus) {
    for (const wchar_t* arguments : {L"abort", L"overflow"}) {
        SCOPED_TRACE(std::string(arguments, arguments + wcslen(arguments)));
        ProcessResult result = probe(arguments);
        ASSERT_TRUE(result.finished) << "no dialog holds the process";
        EXPECT_TRUE(is_abort_status(result.exit_code)) << std::hex << result.exit_code;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
    }
}

TEST(WindowsFailure, ExpandSpecMessageIsFlushedBeforeTheAbort) {
    ProcessResult result = probe(L"expand");
    ASSERT_TRUE(result.finished);
    EXPECT_TRUE(is_abort_status(result.exit_code)) << std::hex << result.exit_code;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "Error, couldn't runtime expand spec '{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}'.\r\n");
}

// The question --failure-dialog asks before it shows a line, against the real system: a GUI
// program given files or pipes has streams that reach something; one given no handles at all
// (as Explorer starts it), or handles the runtime cannot use, has none. The probe answers in
// its exit code, as it has nowhere to print.
uint32_t streams_reached(HANDLE out, HANDLE err) {
    std::wstring program = beside_tests(L"probe.exe");
    std::wstring command_line = L"\"" + program + L"\" streams";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return 0xFFFFFFFFu;
    }
    WaitForSingleObject(process.hProcess, 30000);
    DWORD code = 0xFFFFFFFFu;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

TEST(WindowsFailure, StreamsReachSomethingOnlyWithUsableHandles) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, path);
    std::wstring file_path = std::wstring(path) + L"tarvos-streams.txt";
    HANDLE file = CreateFileW(file_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(streams_reached(write_end, file), 3u) << "a pipe and a file";
    EXPECT_EQ(streams_reached(nullptr, nullptr), 0u) << "no handles, as from Explorer";
    EXPECT_EQ(streams_reached(file, nullptr), 1u);
    EXPECT_EQ(streams_reached(INVALID_HANDLE_VALUE, write_end), 2u);
    CloseHandle(file);
    CloseHandle(read_end);
    CloseHandle(write_end);
    DeleteFileW(file_path.c_str());
}

// A failure dialog is shown only on a window station a user sees: the interactive one, not a
// station of its own such as a service's or a task's that runs whether the user is logged on or
// not, where the box would wait for ever. Checked on this process's station, then on a new one
// it moves to for the moment.
TEST(WindowsFailure, TheDialogIsForAVisibleWindowStationOnly) {
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    ASSERT_NE(user32, nullptr);
    EXPECT_TRUE(on_a_visible_window_station(user32)) << "the station the tests run on";
    HWINSTA own = GetProcessWindowStation();
    HWINSTA hidden = CreateWindowStationW(L"tarvos-hidden", 0, WINSTA_ALL_ACCESS, nullptr);
    ASSERT_NE(hidden, nullptr) << GetLastError();
    ASSERT_TRUE(SetProcessWindowStation(hidden));
    bool visible = on_a_visible_window_station(user32);
    SetProcessWindowStation(own);
    CloseWindowStation(hidden);
    EXPECT_FALSE(visible) << "a station nobody sees";
}

}  // namespace

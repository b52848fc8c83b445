// Executables made with --console: the launcher's run is the same as in the GUI-subsystem
// executable made from the same stub (the packer changes only the Subsystem field), and console
// control events reach the parent's handler, which ends the child and removes the extraction
// directory. Also: the example application packed with each set of the executable's options.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

// How long a process may take before a test gives up on it; no measure of speed.
constexpr DWORD kPatienceMs = 60000;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// OUT with what differs from run to run and between the two files replaced by placeholders:
// the executable's path and folder, the parent's process id, the time and random parts of the
// extraction directory.
std::string normalised(const std::string& out, const std::wstring& exe, uint32_t process_id) {
    std::string text = replace_all(out, utf8(exe), "<exe>");
    text = replace_all(text, utf8(exe.substr(0, exe.find_last_of(L'\\'))), "<folder>");
    text = std::regex_replace(text, std::regex("onefile_" + std::to_string(process_id) + R"(_\d{6}_[A-Za-z0-9_-]{11})"),
                              "onefile_<run>");
    text = std::regex_replace(text, std::regex("PARENT=" + std::to_string(process_id) + "\r"), "PARENT=<pid>\r");
    text = std::regex_replace(text, std::regex(R"(TIME_US=\d{6})"), "TIME_US=<time>");
    // The id of the process that ran the application: the child's, different in every run.
    text = std::regex_replace(text, std::regex("\nprocess \\d+\r"), "\nprocess <child>\r");
    text = std::regex_replace(text, std::regex(R"(RANDOM=[A-Za-z0-9_-]{11})"), "RANDOM=<random>");
    return text;
}

TEST(EndToEndConsole, RunIsTheSameUnderEitherSubsystem) {
    // Output through pipes, as a shell pipeline gives it; exit codes read whole.
    struct Case {
        const wchar_t* exe;
        const wchar_t* arguments;
        bool crashes = false;
    } const cases[] = {
        {L"hello.exe", L""},
        {L"hello.exe", L"7 \"two words\""},
        {L"hello.exe", L"0xC0000005"},
        {L"hello.exe", L"crash", true},
        {L"no_magic.exe", L""},
        {L"damaged.exe", L""},
        {L"no_entry.exe", L""},
        {L"not_a_dll.exe", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(std::wstring(c.exe) + L" " + c.arguments));
        std::wstring gui = packed(c.exe), console = packed(std::wstring(L"console\\") + c.exe);
        auto run = [&](const std::wstring& exe) {
            ProcessResult result = run_process_piped(exe, L"\"" + exe + L"\" " + c.arguments, kPatienceMs);
            EXPECT_TRUE(result.finished);
            EXPECT_TRUE(leftover_directories(result.process_id).empty());
            return result;
        };
        ProcessResult from_gui = run(gui), from_console = run(console);
        EXPECT_EQ(from_console.exit_code, from_gui.exit_code);
        // After a crash wine adds a report of the child's registers, memory and threads, different
        // in every run, to the output; what came before it is compared.
        auto before_crash_report = [&](const std::string& out) {
            return c.crashes ? out.substr(0, out.find("Unhandled exception:")) : out;
        };
        EXPECT_EQ(normalised(before_crash_report(from_console.out), console, from_console.process_id),
                  normalised(before_crash_report(from_gui.out), gui, from_gui.process_id));
        EXPECT_EQ(from_console.err, from_gui.err);
        if (std::wstring(c.exe) == L"hello.exe") {
            EXPECT_NE(from_console.out.find("library Hello from greeting.dll"), std::string::npos) << from_console.out;
        }
    }
}

// A packed example application started with "events 120000", its output in a file, running:
// its child has printed its report, registered its console handler and waits in run_code.
struct WaitingApp {
    PROCESS_INFORMATION parent = {};
    HANDLE child = nullptr;
    DWORD child_id = 0;
    std::wstring directory;
    std::wstring out_path;

    ~WaitingApp() {
        // Whatever a test left running is ended and removed.
        if (child != nullptr) {
            TerminateProcess(child, 1);
            CloseHandle(child);
        }
        if (parent.hProcess != nullptr) {
            TerminateProcess(parent.hProcess, 1);
            CloseHandle(parent.hProcess);
            CloseHandle(parent.hThread);
        }
        if (!directory.empty()) remove_tree(directory);
        if (!out_path.empty()) DeleteFileW(out_path.c_str());
    }
};

DWORD child_of(DWORD parent_id) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parent_id) found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

// Starts EXE with CREATION_FLAGS and waits until its application is running.
void start_waiting(const std::wstring& exe, DWORD creation_flags, WaitingApp* app) {
    wchar_t folder[MAX_PATH], out_path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"con", 0, out_path);
    app->out_path = out_path;
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE out = CreateFileW(out_path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             &inheritable, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = out;
    std::wstring command_line = L"\"" + exe + L"\" events 120000";
    // Starting the executable is the harness's step, not what is tested. Under a loaded wine it
    // has failed once in a fresh prefix right after the previous case's processes ended; one
    // more try after a pause tells that apart from an executable that cannot be started.
    BOOL started = CreateProcessW(exe.c_str(), &command_line[0], nullptr, nullptr, TRUE, creation_flags, nullptr,
                                  nullptr, &startup, &app->parent);
    if (!started) {
        fprintf(stderr, "starting %ls failed with error %lu; trying once more\n", exe.c_str(), GetLastError());
        Sleep(1000);
        started = CreateProcessW(exe.c_str(), &command_line[0], nullptr, nullptr, TRUE, creation_flags, nullptr,
                                 nullptr, &startup, &app->parent);
    }
    ASSERT_TRUE(started) << "error " << GetLastError();
    std::string report;
    const std::string waiting = "\nwaiting for console events";
    for (DWORD waited = 0; waited < kPatienceMs && report.find(waiting) == std::string::npos; waited += 50) {
        Sleep(50);
        report = file_text(out_path);
    }
    CloseHandle(out);
    ASSERT_NE(report.find(waiting), std::string::npos) << "the application did not start: " << report;
    app->child_id = child_of(app->parent.dwProcessId);
    ASSERT_NE(app->child_id, 0u);
    app->child = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                             app->child_id);
    ASSERT_NE(app->child, nullptr);
    // This run's directory, as the application reports it (an earlier process with the same id
    // may have left one behind).
    Report values = parse_report(report);
    std::string name = "onefile_" + std::to_string(app->parent.dwProcessId) + "_" +
                       values.env["TARVOS_ONEFILE_TIME_US"] + "_" + values.env["TARVOS_ONEFILE_RANDOM"];
    app->directory = temp_directory() + L"\\" + std::wstring(name.begin(), name.end());
    ASSERT_NE(GetFileAttributesW(app->directory.c_str()), INVALID_FILE_ATTRIBUTES) << name;
}

DWORD exit_code_of(HANDLE process) {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
}

TEST(EndToEndConsole, ControlEventInTheParentEndsTheChildAndRemovesTheDirectory) {
    // Only the parent gets the event, so only its handler can end the child: after its grace
    // of five seconds, with exit code 0. The GUI executable registers the same handler.
    struct Case {
        const wchar_t* exe;
        DWORD event;
        bool handled;
    } const cases[] = {
        {L"console\\hello.exe", CTRL_C_EVENT, true},     {L"console\\hello.exe", CTRL_BREAK_EVENT, true},
        {L"console\\hello.exe", CTRL_CLOSE_EVENT, true}, {L"console\\hello.exe", CTRL_LOGOFF_EVENT, true},
        {L"console\\hello.exe", CTRL_SHUTDOWN_EVENT, true}, {L"hello.exe", CTRL_C_EVENT, true},
        {L"console\\hello.exe", 3, false},  // no such event: the handler does nothing
        // A program main module is the child itself, in the launcher's job: the same grace.
        {L"program.exe", CTRL_C_EVENT, true},      {L"program.exe", CTRL_CLOSE_EVENT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.exe) + " event " + std::to_string(c.event));
        WaitingApp app;
        start_waiting(packed(c.exe), 0, &app);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(send_console_event(app.parent.hProcess, c.event));
        // The handler returns FALSE, so the default handler after it ends the parent.
        ASSERT_EQ(WaitForSingleObject(app.parent.hProcess, kPatienceMs), WAIT_OBJECT_0);
        if (c.handled) {
            ASSERT_EQ(WaitForSingleObject(app.child, kPatienceMs), WAIT_OBJECT_0) << "the child still runs";
            EXPECT_EQ(exit_code_of(app.child), 0u) << "ended by the parent's handler";
            EXPECT_EQ(file_text(app.out_path).find("\nevent "), std::string::npos) << "the child got an event";
            EXPECT_EQ(GetFileAttributesW(app.directory.c_str()), INVALID_FILE_ATTRIBUTES) << "the directory is left";
        } else {
            EXPECT_EQ(WaitForSingleObject(app.child, 0), (DWORD)WAIT_TIMEOUT) << "the child was ended";
            EXPECT_NE(GetFileAttributesW(app.directory.c_str()), INVALID_FILE_ATTRIBUTES) << "the directory is gone";
        }
    }
}

TEST(EndToEndConsole, CtrlCOnTheConsoleReachesParentAndChild) {
    // A real console control event, sent by the system to every process on a console: the
    // console executable, started on a console of its own, shares it with its child; both get
    // Ctrl+C. The application in the child reports it, the parent's handler removes the
    // directory.
    // A program main module shares the launcher's console as the DLL's child does: it sees
    // Ctrl+C itself, and the launcher removes the folder once it has ended.
    for (const wchar_t* exe : {L"console\\hello.exe", L"program.exe"}) {
        SCOPED_TRACE(utf8(exe));
        // A process started while this one ignores Ctrl+C inherits the flag and would ignore
        // the event too: it is taken back for the start (this process is on no console then).
        SetConsoleCtrlHandler(nullptr, FALSE);
        WaitingApp app;
        start_waiting(packed(exe), CREATE_NEW_CONSOLE, &app);
        // To send the event this process joins that console for a moment, ignoring Ctrl+C itself
        // (the flag stays: the event may reach this process after it has left the console).
        SetConsoleCtrlHandler(nullptr, TRUE);
        if (HasFatalFailure()) return;
        FreeConsole();
        ASSERT_TRUE(AttachConsole(app.parent.dwProcessId)) << GetLastError();
        EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
        FreeConsole();
        ASSERT_EQ(WaitForSingleObject(app.parent.hProcess, kPatienceMs), WAIT_OBJECT_0);
        ASSERT_EQ(WaitForSingleObject(app.child, kPatienceMs), WAIT_OBJECT_0);
        EXPECT_NE(file_text(app.out_path).find("\nevent 0\r\n"), std::string::npos)
            << "the application did not see the event: " << file_text(app.out_path);
        EXPECT_EQ(GetFileAttributesW(app.directory.c_str()), INVALID_FILE_ATTRIBUTES) << "the directory is left";
    }
    {
        // The GUI executable gets no console even when asked for a new one: no event can reach
        // it (the reason for --console).
        WaitingApp app;
        start_waiting(packed(L"hello.exe"), CREATE_NEW_CONSOLE, &app);
        if (HasFatalFailure()) return;
        FreeConsole();
        EXPECT_FALSE(AttachConsole(app.parent.dwProcessId));
        EXPECT_FALSE(AttachConsole(app.child_id));
        FreeConsole();
    }
}

TEST(EndToEndConsole, ExampleApplicationRunsWithEveryOptionSet) {
    const wchar_t* const names[] = {L"hello_versioned.exe", L"hello_admin.exe", L"hello_manifest.exe",
                                    L"console\\hello_everything.exe"};
    for (const wchar_t* name : names) {
        SCOPED_TRACE(utf8(name));
        ProcessResult result = run_packed(packed(name), L"5");
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, 5u) << result.out << result.err;
        EXPECT_EQ(result.err, "");
        Report report = parse_report(result.out);
        EXPECT_EQ(report.library, "Hello from greeting.dll");
        EXPECT_EQ(report.argv.size(), 2u);
        EXPECT_TRUE(leftover_directories(result.process_id).empty());
    }
}

}  // namespace

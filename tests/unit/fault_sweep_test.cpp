// Every platform call of a whole run made to fail in turn. A parent run and a child run are
// made once against the fake to count their calls; then, for every kind of call and every
// occurrence of it, the same run is repeated in a process of its own with exactly that call
// failing (and, for calls that report a system error, with several distinct codes). Each run
// must end in one of the endings the run's failure rules allow for that call: the right message
// with exit code 2, the silent abort, the expansion message and abort, or normal completion
// where a result is not examined. Never a crash, a hang, a file outside the extraction
// directory, a handle closed twice, or normal completion after a call that must end the run.
//
// The cached run (the spec of --cache) is swept the same way, at its first start and at a later
// one, each with old versions in the cache folder to remove: one process that runs the
// application itself, with the removals of the thread beside it run after run_code. Its files
// stay in the cache folder, and no start, however it ends, leaves a stamp in the final
// directory that does not match it, or its own sibling behind when it ends through exit.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/directory_spec.h"
#include "launcher/launch_sequence.h"
#include "launcher/run_state.h"
#include "cache/cache_stamp.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/capture.h"
#include "tests/unit/payload_fixture.h"
#include "tests/unit/run_reset.h"
#include "tests/unit/settings_section.h"
#include "tests/unit/launcher_machine.h"

namespace {

const std::wstring launcher = L"C:\\Apps\\app.exe";
const int child_exit_code = 7;       // what the fake child process ends with
const int run_code_exit_code = 9;    // what the main module returns in a child run

int run_code(int, wchar_t**, const wchar_t*) { return run_code_exit_code; }

// The application: a main module, a file in a folder, and one that takes two chunks.
const std::vector<Entry>& application() {
    static const std::vector<Entry> entries = {
        {L"main.dll", "MZ"}, {L"lib\\b.dll", "bb"}, {L"data\\big.bin", std::string(40000, 'x')}};
    return entries;
}

// Which run a sweep makes: the default parent and child runs, the parent run of an administrator
// beside a limited token, and the cached parent run at its first start and at a later start.
enum class Mode { parent, child, administrators, cached_first, cached_later, cached_after_restart };

bool is_cached(Mode mode) {
    return mode == Mode::cached_first || mode == Mode::cached_later || mode == Mode::cached_after_restart;
}

const std::wstring cache_folder = L"C:\\Users\\u\\AppData\\Local\\tarvos-onefile";
const std::wstring cached_id = L"00000000000000aa";

// An old version of the application in the cache folder, its stamp written at `stamp_time`.
void old_version(const std::wstring& name, int64_t stamp_time) {
    FakeOs& os = fake_os();
    os.files[cache_folder + L"\\" + name].is_directory = true;
    os.files[cache_folder + L"\\" + name + L"\\main.dll"].content = "MZ";
    os.files[cache_folder + L"\\" + name + L"\\.tarvos-onefile-stamp"].write_time = stamp_time;
}

void machine(bool child);

// The cached machine: the spec of --cache for app.exe, and two old versions, one of which a
// start removes. For a later start, a first start has run without failures, and an older
// version has appeared since. After a restart, the system has started again since the first
// start, so the later start compares the files with the payload before it uses them.
void cached_machine(Mode mode) {
    machine(false);
    FakeOs& os = fake_os();
    for (const wchar_t* folder : {L"C:\\Users\\u\\AppData", L"C:\\Users\\u\\AppData\\Local"}) {
        os.files[folder].is_directory = true;
    }
    os.files[cache_folder].is_directory = true;
    os.has_settings_section = true;
    os.settings_section = settings_section_of(L"{CACHE_DIR}\\tarvos-onefile\\app-" + cached_id, cached_id);
    os.file_library_exports["run_code"] = (void*)&run_code;
    old_version(L"app-0000000000000001", 100);
    old_version(L"app-0000000000000002", 200);
    if (mode == Mode::cached_first) return;
    launcher_main();
    fake_run_background_work();
    std::map<std::wstring, FakeFile> disk = os.files;
    machine(false);
    fake_os().files = disk;
    fake_os().file_library_exports["run_code"] = (void*)&run_code;
    fake_os().has_settings_section = true;
    fake_os().settings_section = settings_section_of(L"{CACHE_DIR}\\tarvos-onefile\\app-" + cached_id, cached_id);
    old_version(L"app-0000000000000003", 50);
    if (mode == Mode::cached_after_restart) fake_os().tick_count = 1000;
}

void machine(Mode mode) {
    if (is_cached(mode)) {
        cached_machine(mode);
    } else {
        machine(mode == Mode::child);
        fake_os().elevated_beside_limited_token = mode == Mode::administrators;
    }
}

void machine(bool child) {
    reset_launcher_state();
    FakeOs& os = fake_os();
    arrange_launcher_machine({L"app", L"x"});
    os.has_payload_block = true;
    os.payload_block = payload_block_of(zstd_frame(payload_stream(application())));
    os.child_exit_code = child_exit_code;
    os.system_messages[2] = "The system cannot find the file specified.\r\n";
    os.system_messages[5] = "Access is denied.\r\n";
    os.system_messages[112] = "There is not enough space on the disk.\r\n";
    if (child) {
        // Started by the parent, process 4242, which runs this very file.
        os.process_id = 5000;
        os.processes[4242] = launcher;
        os.environment[L"TARVOS_ONEFILE_PARENT"] = L"4242";
        os.environment[L"TARVOS_ONEFILE_TIME_US"] = L"000123";
        os.environment[L"TARVOS_ONEFILE_RANDOM"] = L"AbCdEfGhIjk";
        os.libraries[L"C:\\T\\onefile_4242_000123_AbCdEfGhIjk\\main.dll"]["run_code"] =
            (void*)&run_code;
    }
}

// ---- What a run left behind, reported from inside the ended process -------------------------

std::set<std::wstring> files_before;
// Where a run may create files: the extraction directory, or for a cached run the cache folder
// (the directory, its siblings being filled or removed); and a cached run's final directory,
// which holds the extraction directory's name only once it is in place.
std::wstring allowed_folder;
std::wstring cached_directory;

// One line on standard error: files created outside the extraction directory, handles closed
// more than once, whether the extraction directory is still there, and whether it holds a
// stamp that does not match it (a directory that looks complete and is not).
void report_run(void) {
    const std::wstring directory = allowed_folder.empty() ? std::wstring(extraction_directory) : allowed_folder;
    int outside = 0;
    for (const auto& entry : fake_os().files) {
        if (files_before.count(entry.first) != 0) continue;
        bool inside = !directory.empty() && (entry.first == directory ||
                                             entry.first.rfind(directory + L"\\", 0) == 0);
        if (!inside) ++outside;
    }
    // The check's own calls fail no more.
    fake_os().failing_call.clear();
    const std::wstring final_directory = cached_directory.empty() ? std::wstring(extraction_directory) : cached_directory;
    // A run's own directory carries the mark of its making from the start, which claims nothing
    // about its content: only a cached directory's stamp can be false.
    int false_stamp = !cached_directory.empty() &&
                      fake_os().files.count(final_directory + L"\\.tarvos-onefile-stamp") != 0 &&
                      !stamp_says_complete(final_directory.c_str(), stored_payload_id());
    std::map<std::string, int> closes;
    int closed_twice = 0;
    for (const std::string& call : fake_os().calls) {
        if (call.rfind("CloseHandle ", 0) == 0 && ++closes[call] == 2) ++closed_twice;
    }
    int left = !final_directory.empty() && fake_os().files.count(final_directory) != 0;
    // Siblings being filled that this run made and did not remove.
    int siblings = 0;
    for (const auto& entry : fake_os().files) {
        if (files_before.count(entry.first) == 0 && !cached_directory.empty() &&
            entry.first.rfind(cached_directory + L".new-", 0) == 0 &&
            entry.first.find(L'\\', cached_directory.size()) == std::wstring::npos) {
            ++siblings;
        }
    }
    fprintf(stderr, "#run outside=%d closed_twice=%d left=%d false_stamp=%d siblings=%d\n", outside, closed_twice,
            left, false_stamp, siblings);
    fflush(stderr);
}

void report_on_abort(int) {
    report_run();
    signal(SIGABRT, SIG_DFL);
    abort();
}

struct Run {
    std::string ending;  // the ending's name, see classify()
    int outside = -1;
    int closed_twice = -1;
    int left = -1;
    int false_stamp = -1;
    int siblings = -1;
    std::string err;
};

// Names an ending by what the process printed and how it ended.
// `child`: the run calls run_code itself (a child instance, or a cached run).
std::string classify(const Outcome& outcome, const std::string& out, const std::string& err,
                     bool child) {
    auto starts = [](const std::string& text, const char* prefix) {
        return text.rfind(prefix, 0) == 0;
    };
    if (outcome.aborted) {
        if (out.empty() && err.empty()) return "abort";
        if (out.empty() && starts(err, "Error, couldn't runtime expand spec '")) {
            return "abort with expansion message";
        }
        return "abort with other text";
    }
    if (!outcome.exited) return "crash or hang";
    if (outcome.exit_code == 2 && err.empty()) {
        if (out == "Error, failed to register signal handler.\n") return "no handler";
        if (out == "Error, DLL entry point not found.\n") return "no entry point";
        if (out == "Error, couldn't find attached data header.\n") return "no header";
        if (out == "Error, couldn't allocate memory.\n") return "no memory";
        if (out == "Error, couldn't decode attached data.\n") return "no decode";
    }
    if (outcome.exit_code == 2 && out.empty()) {
        if (starts(err, "Error, failed to open '") && err.find("' for writing.\n") != std::string::npos)
            return "open for writing";
        if (starts(err, "Error, couldn't unpack file to target path. ([Error ")) return "unpack";
        if (starts(err, "Error, couldn't launch child ([Error ")) return "launch child";
        if (starts(err, "Error, load DLL. ([Error ")) return "load DLL";
        if (starts(err, "Error, cached directory '") &&
            err.find("' is not owned by the current user.\n") != std::string::npos)
            return "not ours";
        if (starts(err, "Error, cached directory '") && err.find("' is reached through a link.\n") != std::string::npos)
            return "linked";
        if (starts(err, "Error, cached directory '") &&
            err.find("' was not made by this launcher; move it elsewhere or remove it, then start the application "
                     "again.\n") != std::string::npos)
            return "not made here";
    }
    if (!out.empty() || !err.empty()) return "unexpected text";
    int normal = child ? run_code_exit_code : child_exit_code;
    if (outcome.exit_code == normal) return "normal";
    if (!child && outcome.exit_code == 1) return "exit code 1";
    if (child && outcome.exit_code == child_exit_code) return "took the parent role";
    return "unexpected exit code";
}

Run run_with_failure(Mode mode, const std::string& kind, int occurrence, uint32_t error,
                     bool without_system_text) {
    bool child = mode == Mode::child;
    Outcome outcome = run_captured([&] {
        alarm(20);  // a hang ends the process by SIGALRM, which counts as neither ending
        machine(mode);
        bool cached = is_cached(mode);
        allowed_folder = cached ? cache_folder : std::wstring();
        cached_directory = cached ? cache_folder + L"\\app-" + cached_id : std::wstring();
        if (!kind.empty()) fake_os().failing_call[kind] = occurrence;
        if (error != 0) fake_os().failure_errors[kind] = error;
        if (without_system_text) fake_os().failing_call["FormatMessageA"] = 1;
        files_before.clear();
        for (const auto& entry : fake_os().files) files_before.insert(entry.first);
        signal(SIGABRT, report_on_abort);
        atexit(report_run);
        int code = launcher_main();
        fake_run_background_work();
        exit(code);
    });
    Run run;
    std::string err;
    std::istringstream lines(outcome.err);
    for (std::string line; std::getline(lines, line);) {
        if (sscanf(line.c_str(), "#run outside=%d closed_twice=%d left=%d false_stamp=%d siblings=%d", &run.outside,
                   &run.closed_twice, &run.left, &run.false_stamp, &run.siblings) == 5) {
            continue;
        }
        err += line + "\n";
    }
    run.err = err;
    run.ending = classify(outcome, outcome.out, err, child || is_cached(mode));
    return run;
}

// The endings each kind of failing call may lead to. A kind missing here fails the sweep: a new
// platform call must be given its endings before it is used.
typedef std::map<std::string, std::set<std::string>> Allowed;

const Allowed parent_allowed = {
    // Results that are not examined, or failures the run recovers from.
    {"SetEnvironmentVariableW", {"normal", "abort with expansion message"}},
    {"GetEnvironmentVariableW", {"normal"}},
    {"DuplicateHandle", {"normal"}},
    {"WaitForSingleObject", {"normal"}},
    // What cannot be removed stays, as a file held open elsewhere would.
    {"RemoveTree", {"normal"}},
    {"GetFileAttributesW", {"normal"}},
    {"GetStdHandle", {"normal"}},
    // The removal of what earlier runs left runs beside the application and leaves to a later
    // start what it cannot do.
    {"CreateThread", {"normal"}},
    {"FindFirstFileExW", {"normal"}},
    {"FindNextFileW", {"normal"}},
    // The processes the run starts inherit its hold or do not; the run goes on either way.
    {"SetHandleInformation(inherit)", {"normal"}},
    // A first attempt that fails is made again on the way back down the walk; a directory that
    // is there already, or that cannot be held and checked once made, ends the run before
    // anything is written into it. One that cannot be held for its removal at the end, or
    // asked about then, stays.
    {"CreateDirectoryW", {"normal", "open for writing"}},
    {"NtCreateFile(held)", {"normal", "open for writing"}},
    {"CreateFileW(held)", {"open for writing"}},
    // The mark of making, made new in the held directory before anything else.
    {"NtCreateFile(in directory)", {"open for writing"}},
    {"CreateFileW(held, delete)", {"normal"}},
    {"GetFileInformationByHandle", {"open for writing", "normal"}},
    // Failures the run reports; the removal of what earlier runs left asks once more, and
    // without an answer leaves it to a later start.
    {"GetTempPathW", {"abort with expansion message", "normal"}},
    {"SHGetFolderPathW", {"abort with expansion message"}},
    {"GetFullPathNameW", {"abort"}},
    {"GetModuleFileNameW", {"abort"}},
    {"CommandLineToArgvW", {"abort"}},
    {"SetConsoleCtrlHandler", {"no handler"}},
    {"CreateFileW", {"open for writing"}},
    {"WriteFile", {"unpack"}},
    {"CreateProcessW", {"launch child"}},
    {"GetExitCodeProcess", {"exit code 1"}},
    // A token that cannot be asked is taken for one that is not elevated, as before the question.
    {"NtQueryInformationToken", {"normal"}},
};

// The parent run as administrator beside a limited token: a directory for administrators alone
// that cannot be made ends the run before anything is written, as the ordinary one does.
const Allowed administrators_allowed = [] {
    Allowed allowed = parent_allowed;
    allowed.insert({
        {"NtCreateFile(administrators)", {"normal", "open for writing"}},
    });
    return allowed;
}();

const Allowed child_allowed = {
    // The role check: a parent that cannot be confirmed makes this process a parent itself.
    {"GetEnvironmentVariableW", {"took the parent role", "load DLL"}},
    {"OpenProcess", {"took the parent role"}},
    {"K32GetModuleFileNameExW", {"took the parent role"}},
    {"CreateFileW(query)", {"normal", "took the parent role"}},
    {"GetFinalPathNameByHandleW", {"normal", "took the parent role"}},
    {"GetShortPathNameW", {"normal", "took the parent role"}},
    {"GetModuleFileNameW", {"abort"}},
    {"GetTempPathW", {"abort with expansion message"}},
    {"GetFullPathNameW", {"abort"}},
    {"LoadLibraryExW", {"load DLL"}},
    {"GetProcAddress", {"no entry point"}},
};

// The cached parent run, first and later start alike. Checking the stamp, listing the folder and
// pruning old versions never end a run: a stamp that cannot be read is a directory that is not
// complete, and the start unpacks it again; an old version that cannot be listed or renamed
// stays for a later start.
const Allowed cached_allowed = [] {
    // Every call of the run of every start ends as it does there; the cache's own calls follow.
    Allowed allowed = parent_allowed;
    allowed.insert({
        {"CreateFileW(read)", {"normal"}},
        {"GetFileSizeEx", {"normal"}},
        {"ReadFile", {"normal"}},
        {"GetFileAttributesExW", {"normal"}},
        // After a restart: a file that cannot be read counts as damaged, and the directory is
        // unpacked anew; a stamp that cannot be marked is compared once more by the next start.
        // The stamp written over the mark of making at the end of a first start ends it as an
        // entry that cannot be written does.
        {"NtOpenFile(update)", {"normal", "open for writing"}},
        {"FindFirstFileExW", {"normal"}},
        {"FindNextFileW", {"normal"}},
        {"CreateDirectoryW(private)", {"unpack"}},
        // A stamp that cannot be read through the directory's handle proves nothing: the
        // directory at the final name stays, and the run says so; a sibling or old version
        // stays for a later start.
        {"NtOpenFile(read)", {"normal", "not made here"}},
        {"SetFileInformationByHandle(rename)", {"normal", "unpack"}},
        {"GetSecurityInfo", {"not ours", "not made here"}},
        // A count of starts that cannot be read is not asked for: the clocks decide alone.
        {"RegGetValueW(BootId)", {"normal"}},
        // The removals beside the application are left to a later start.
        {"CreateThread", {"normal"}},
        {"_wputenv", {"normal"}},
        {"LoadLibraryExW", {"load DLL"}},
        {"GetProcAddress", {"no entry point"}},
    });
    // A stamp's head that cannot be written over after the comparison leaves the comparison to
    // the next start.
    allowed["WriteFile"].insert("normal");
    // The parent's own directory aside, a directory that cannot be held or asked about is not
    // taken as complete (it is unpacked again, and the rename into place finds another's or
    // ours), is not proven a start's (the run says so), or is a sibling this start cannot hold.
    allowed["CreateFileW(held, delete)"] = {"normal", "unpack", "not made here"};
    // A directory that cannot be opened or asked about is not taken as complete: it is
    // unpacked again, and the rename into place finds another's or ours; the sibling's hold is
    // tried under a fresh name.
    allowed["CreateFileW(held)"] = {"normal", "not made here"};
    allowed["GetFileInformationByHandle"] = {"normal", "unpack", "not made here"};
    allowed["RemoveDirectoryW"] = {"normal"};
    // The launcher's own file, asked about at the start so that the exit starts a copy of it
    // only while its path still names it: unknown, no copy; the next start removes instead.
    allowed["CreateFileW(query)"] = {"normal"};
    return allowed;
}();

// Distinct system errors for the calls whose error decides the path or reaches the message.
const std::map<std::string, std::vector<uint32_t>> error_codes = {
    {"CreateDirectoryW", {5, 183}},  // 183: "already exists", taken for a directory that is there
    {"NtCreateFile(administrators)", {5, 183}},
    {"NtCreateFile(held)", {5, 183}},
    {"CreateFileW", {5, 32}},
    {"WriteFile", {112, 5}},
    {"CreateProcessW", {2, 193}},
    {"LoadLibraryExW", {126, 193}},
    {"CreateDirectoryW(private)", {5, 1307}},
    // 32: held by a start that looks at it; tried again.
    {"CreateFileW(held, delete)", {5, 32}},
    {"GetFileInformationByHandle", {5, 6}},
};

// Calls that cannot fail, or whose failure has no effect the run could see.
const std::set<std::string> cannot_fail = {
    "SetDllDirectoryW", "AddDllDirectory", "SetDefaultDllDirectories", "GetCurrentProcessId", "GetSystemTimeAsFileTime",
    "QueryPerformanceCounter", "GetTickCount64", "GetCommandLineW", "CloseHandle", "TerminateProcess", "Sleep",
    "FindClose", "SetConsoleCtrlHandler(remove)",
};

struct Tally {
    int runs = 0;
    std::map<std::string, int> endings;
};

void sweep(Mode mode, const Allowed& allowed, std::map<std::string, Tally>* table) {
    bool child = mode == Mode::child;
    bool cached = is_cached(mode);
    machine(mode);
    int code = launcher_main();
    fake_run_background_work();
    ASSERT_EQ(code, child || cached ? run_code_exit_code : child_exit_code) << "the run without failures";
    std::map<std::string, int> counts = fake_os().call_counts;
    ASSERT_GT(counts.size(), 10u);

    for (const auto& counted : counts) {
        const std::string& kind = counted.first;
        if (cannot_fail.count(kind) != 0) continue;
        auto allowed_endings = allowed.find(kind);
        ASSERT_NE(allowed_endings, allowed.end()) << "no endings listed for " << kind;
        std::vector<uint32_t> errors = {0};
        auto codes = error_codes.find(kind);
        if (codes != error_codes.end()) errors = codes->second;
        for (int occurrence = 1; occurrence <= counted.second; ++occurrence) {
            for (uint32_t error : errors) {
                // The system's text for the code is missing as well, once per such call.
                for (int no_text = 0; no_text <= (error != 0 && error == errors[0]); ++no_text) {
                    Run run = run_with_failure(mode, kind, occurrence, error, no_text != 0);
                    SCOPED_TRACE(kind + " #" + std::to_string(occurrence) + " error " +
                                 std::to_string(error) + (no_text ? " without text" : "") +
                                 ": " + run.ending + "\n" + run.err);
                    Tally& tally = (*table)[kind];
                    ++tally.runs;
                    ++tally.endings[run.ending];
                    EXPECT_EQ(allowed_endings->second.count(run.ending), 1u);
                    if (run.ending != "crash or hang") {
                        EXPECT_EQ(run.outside, 0) << "a file outside the extraction directory";
                        EXPECT_EQ(run.closed_twice, 0) << "a handle closed twice";
                    }
                    // The normal end of a parent leaves nothing behind; its error endings leave
                    // the directory as far as it was written.
                    // A cached run leaves its directory, complete, when it ends normally.
                    if (!child && !cached && run.ending == "normal") EXPECT_EQ(run.left, 0);
                    if (cached && run.ending == "normal") EXPECT_EQ(run.left, 1);
                    if (cached && run.ending != "crash or hang" && run.ending != "abort") {
                        EXPECT_EQ(run.siblings, 0) << "a first start's sibling left behind";
                    }
                    if (run.ending != "crash or hang") {
                        EXPECT_EQ(run.false_stamp, 0) << "a directory that looks complete and is not";
                    }
                    if (run.ending == "unpack") {
                        std::string code_text = "[Error " + std::to_string(error) + "]";
                        EXPECT_NE(run.err.find(code_text), std::string::npos)
                            << "the message carries the failed call's own code";
                    }
                }
            }
        }
    }
}

void print_table(const char* title, const std::map<std::string, Tally>& table) {
    int total = 0;
    printf("\n%s\n| call | runs | endings |\n|---|---|---|\n", title);
    for (const auto& row : table) {
        std::string endings;
        for (const auto& ending : row.second.endings) {
            if (!endings.empty()) endings += ", ";
            endings += ending.first + " " + std::to_string(ending.second);
        }
        printf("| %s | %d | %s |\n", row.first.c_str(), row.second.runs, endings.c_str());
        total += row.second.runs;
    }
    printf("runs: %d\n", total);
}

TEST(FaultSweep, ParentRunEndsAsAllowedWhicheverCallFails) {
    std::map<std::string, Tally> table;
    sweep(Mode::parent, parent_allowed, &table);
    print_table("parent run", table);
}

TEST(FaultSweep, AdministratorsParentRunEndsAsAllowedWhicheverCallFails) {
    std::map<std::string, Tally> table;
    sweep(Mode::administrators, administrators_allowed, &table);
    EXPECT_EQ(table.count("NtCreateFile(administrators)"), 1u);
    EXPECT_EQ(table.count("CreateDirectoryW"), 1u) << "the folders below are ordinary ones";
    print_table("parent run as administrator", table);
}

TEST(FaultSweep, ChildRunEndsAsAllowedWhicheverCallFails) {
    std::map<std::string, Tally> table;
    sweep(Mode::child, child_allowed, &table);
    print_table("child run", table);
}

TEST(FaultSweep, CachedFirstStartEndsAsAllowedWhicheverCallFails) {
    std::map<std::string, Tally> table;
    sweep(Mode::cached_first, cached_allowed, &table);
    print_table("cached run, first start", table);
}

TEST(FaultSweep, CachedLaterStartEndsAsAllowedWhicheverCallFails) {
    std::map<std::string, Tally> table;
    sweep(Mode::cached_later, cached_allowed, &table);
    print_table("cached run, later start", table);
}

TEST(FaultSweep, CachedStartAfterARestartEndsAsAllowedWhicheverCallFails) {
    std::map<std::string, Tally> table;
    sweep(Mode::cached_after_restart, cached_allowed, &table);
    // The comparison ran and the stamp's head was written over, in the run without failures.
    EXPECT_EQ(table.count("NtOpenFile(update)"), 1u);
    print_table("cached run, start after a restart", table);
}

}  // namespace

// The whole run through the fake: the order of every step and environment operation in both
// roles, what each role leaves alone, and the endings of the steps that can fail.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/launch_sequence.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/capture.h"
#include "tests/unit/payload_fixture.h"
#include "tests/unit/run_reset.h"
#include "tests/unit/call_log.h"
#include "tests/unit/launcher_machine.h"

namespace {

// The same path that arrange_launcher_machine gives as the module file name; the child-role tests
// register it as process 4242's image so the parent they name runs this very file.
const std::wstring launcher = L"C:\\Apps\\app.exe";

// Returned by returning_run_code, so a test can check that launcher_main hands back what the main
// module's run_code returned.
int run_code_result = 0;
std::wstring run_code_path;
// Registered as the main module's run_code entry in the fake; it records the path it was given,
// which shows which module the child entered.
int returning_run_code(int, wchar_t**, const wchar_t* path) {
    run_code_path = path;
    return run_code_result;
}

// A machine where the launcher at C:\Apps\app.exe carries `entries`, started as "app x".
void machine(const std::vector<Entry>& entries) {
    reset_launcher_state();
    arrange_launcher_machine({L"app", L"x"});
    // Without this flag the launcher finds no block at all, as the "no block at all" failure case
    // shows.
    fake_os().has_payload_block = true;
    // The entries are serialized into a payload stream, compressed as a zstd frame and wrapped as
    // the block the launcher reads from its own file.
    fake_os().payload_block = payload_block_of(zstd_frame(payload_stream(entries)));
}

const std::vector<Entry> application = {{L"main.dll", "MZ"}, {L"lib\\b.dll", "bb"}};

// Keeps both Get and Set calls in log order, so the indexes checked below count environment
// operations only.
std::vector<std::string> environment_calls() {
    std::vector<std::string> found;
    for (const std::string& call : fake_os().calls) {
        if (call.find("EnvironmentVariableW") != std::string::npos) found.push_back(call);
    }
    return found;
}

TEST(LaunchSequence, ParentRunInOrder) {
    machine(application);
    // Values a previous run left behind; the parent must replace TIME_US and RANDOM and remove
    // START, as checked below.
    fake_os().environment[L"TARVOS_ONEFILE_TIME_US"] = L"111111";
    fake_os().environment[L"TARVOS_ONEFILE_RANDOM"] = L"stalestale0";
    fake_os().environment[L"TARVOS_ONEFILE_START"] = L"1";
    // The parent waits for the child and returns its exit code, so launcher_main must give 7.
    fake_os().child_exit_code = 7;
    EXPECT_EQ(launcher_main(), 7);

    // Environment operations in their order; the child inherits the final state.
    std::vector<std::string> env = environment_calls();
    // Only the five leading and two trailing operations are checked by position; the ones between
    // them are not pinned.
    ASSERT_GE(env.size(), 9u);
    // The role is decided by reading TARVOS_ONEFILE_PARENT first; the reset machine leaves it
    // unset, so this run is the parent.
    EXPECT_EQ(env[0], "GetEnvironmentVariableW TARVOS_ONEFILE_PARENT");
    EXPECT_EQ(env[1], "SetEnvironmentVariableW TARVOS_ONEFILE_START");
    EXPECT_EQ(env[2], "SetEnvironmentVariableW TARVOS_ONEFILE_TIME_US");
    EXPECT_EQ(env[3], "SetEnvironmentVariableW TARVOS_ONEFILE_RANDOM");
    // 4242 is the fake's process id in this run; the child-role tests use process_id 5000 and list
    // 4242 as their parent.
    EXPECT_EQ(env[4], "SetEnvironmentVariableW TARVOS_ONEFILE_PARENT=4242");
    EXPECT_EQ(env[env.size() - 2], "SetEnvironmentVariableW TARVOS_ONEFILE_DIRECTORY=C:\\Apps");
    EXPECT_EQ(env[env.size() - 1], "SetEnvironmentVariableW TARVOS_ORIGINAL_ARGV0=app");
    auto& vars = fake_os().environment;
    EXPECT_EQ(vars.count(L"TARVOS_ONEFILE_START"), 0u);
    EXPECT_NE(vars[L"TARVOS_ONEFILE_TIME_US"], L"111111") << "stale values are not reused";
    EXPECT_NE(vars[L"TARVOS_ONEFILE_RANDOM"], L"stalestale0");
    // Rebuilds the spec '{TEMP}\onefile_{PID}_{TIME_US}_{RANDOM}' with temp path C:\T\. For
    // example, TIME_US 000123 and RANDOM AbCdEfGhIjk give C:\T\onefile_4242_000123_AbCdEfGhIjk,
    // the shape the child test uses for main_module.
    std::wstring directory = L"C:\\T\\onefile_4242_" + vars[L"TARVOS_ONEFILE_TIME_US"] + L"_" +
                             vars[L"TARVOS_ONEFILE_RANDOM"];

    // Steps in order: library search, role, handler, files, child, cleanup.
    EXPECT_EQ(fake_os().calls.front(), "SetDllDirectoryW");
    EXPECT_LT(position_of("GetFullPathNameW"), position_of("SetConsoleCtrlHandler"));
    EXPECT_LT(position_of("SetConsoleCtrlHandler"), position_of("CreateDirectoryW"));
    // The last entry, lib\b.dll, is written before TARVOS_ONEFILE_DIRECTORY is set, so the
    // variable is published only after unpacking.
    EXPECT_LT(position_of("CreateFileW " + narrow(directory) + "\\lib\\b.dll"),
              position_of("SetEnvironmentVariableW TARVOS_ONEFILE_DIRECTORY"));
    EXPECT_LT(position_of("SetEnvironmentVariableW TARVOS_ORIGINAL_ARGV0"),
              position_of("CreateProcessW C:\\Apps\\app.exe | C:\\Apps\\app.exe x"));
    // Cleanup follows the child's run; the run's directory is gone from the fake file table
    // afterwards.
    EXPECT_LT(position_of("CreateProcessW"), position_of("RemoveTree " + narrow(directory)));
    EXPECT_EQ(fake_os().files.count(directory), 0u) << "removed after the child";
}

TEST(LaunchSequence, ChildRunChangesNothingAndEntersTheMainModule) {
    machine(application);
    // The parent, process 4242, runs this very file and left its values behind.
    fake_os().process_id = 5000;
    fake_os().processes[4242] = launcher;
    fake_os().environment[L"TARVOS_ONEFILE_PARENT"] = L"4242";
    fake_os().environment[L"TARVOS_ONEFILE_TIME_US"] = L"000123";
    fake_os().environment[L"TARVOS_ONEFILE_RANDOM"] = L"AbCdEfGhIjk";
    // Built from the inherited PID, TIME_US and RANDOM exactly as the parent names its directory,
    // so the child finds the files without unpacking.
    const std::wstring main_module = L"C:\\T\\onefile_4242_000123_AbCdEfGhIjk\\main.dll";
    fake_os().libraries[main_module]["run_code"] = (void*)&returning_run_code;
    run_code_result = -5;
    EXPECT_EQ(launcher_main(), -5);
    EXPECT_EQ(run_code_path, main_module);
    // The child only reads: no environment change, handler, directory, file, process or removal
    // shows up anywhere in the log.
    for (const std::string& call : fake_os().calls) {
        SCOPED_TRACE(call);
        EXPECT_EQ(call.find("SetEnvironmentVariableW"), std::string::npos);
        EXPECT_EQ(call.find("SetConsoleCtrlHandler"), std::string::npos);
        EXPECT_EQ(call.find("CreateDirectoryW"), std::string::npos);
        EXPECT_EQ(call.find("CreateFileW "), std::string::npos);
        EXPECT_EQ(call.find("CreateProcessW"), std::string::npos);
        EXPECT_EQ(call.find("RemoveTree"), std::string::npos);
    }
}

TEST(LaunchSequence, LauncherAtTheRootOfADrive) {
    machine(application);
    fake_os().module_file_name = L"X:\\app.exe";
    launcher_main();
    // The directory is the launcher path cut at its last backslash, so X:\app.exe gives X: with no
    // trailing separator.
    EXPECT_EQ(fake_os().environment[L"TARVOS_ONEFILE_DIRECTORY"], L"X:");
}

TEST(LaunchSequence, EmptyPayloadStartsAChildThatFails) {
    machine({});
    EXPECT_EQ(launcher_main(), 0) << "the parent starts the child as usual";
    EXPECT_NE(position_of("CreateProcessW"), std::string::npos);

    // A fresh machine for the child half, since the parent half left calls and environment values
    // behind.
    machine({});
    fake_os().process_id = 5000;
    fake_os().processes[4242] = launcher;
    fake_os().environment[L"TARVOS_ONEFILE_PARENT"] = L"4242";
    // run_captured records the exit code and both output streams, because the failing child ends
    // the process with exit code 2.
    Outcome child = run_captured([] { launcher_main(); });
    EXPECT_EQ(child.exit_code, 2);
    EXPECT_EQ(child.out, "Error, couldn't decode attached data.\n");
}

TEST(LaunchSequence, FailureEndings) {
    // Each case breaks one step of a fresh machine. Failures up to the handler exit with code 2
    // and report on stdout; temp-path and full-path failures abort, reporting on stderr or not at
    // all.
    struct Case {
        const char* name;
        void (*arrange)();
        std::string out;
        std::string err;
        bool aborts;
    } const cases[] = {
        {"no magic", [] { fake_os().payload_block[0] = 'X'; },
         "Error, couldn't find attached data header.\n", "", false},
        {"no block at all", [] { fake_os().has_payload_block = false; },
         "Error, couldn't find attached data header.\n", "", false},
        {"handler not registered", [] { fake_os().failing_call["SetConsoleCtrlHandler"] = 1; },
         "Error, failed to register signal handler.\n", "", false},
        {"no temporary directory", [] { fake_os().failing_call["GetTempPathW"] = 1; }, "",
         "Error, couldn't runtime expand spec '{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}'.\n",
         true},
        {"directory not absolute", [] { fake_os().failing_call["GetFullPathNameW"] = 1; }, "", "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine(application);
        // Runs after machine(), so it edits the block and failure table of this case's fresh
        // machine.
        c.arrange();
        Outcome outcome = run_captured([] { launcher_main(); });
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
        if (c.aborts) {
            EXPECT_TRUE(outcome.aborted);
        } else {
            EXPECT_EQ(outcome.exit_code, 2);
        }
    }
}

TEST(LaunchSequence, NoMagicMeansHandlerRegisteredAndNothingOnDisk) {
    machine(application);
    // Corrupting the second byte, while the "no magic" case corrupts the first, shows the header
    // check covers more than one byte.
    fake_os().payload_block[1] = 'X';
    Outcome outcome = run_captured([] {
        // Runs at exit(2), inside the ended run, and reports what the run did.
        atexit([] {
            fprintf(stderr, "handler %d, disk calls %d\n",
                    fake_os().registered_console_handler != nullptr,
                    fake_os().call_counts["CreateDirectoryW"] + fake_os().call_counts["CreateFileW"]);
        });
        launcher_main();
    });
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.out, "Error, couldn't find attached data header.\n");
    // The handler is already registered when the header check fails, and neither CreateDirectoryW
    // nor CreateFileW has been called.
    EXPECT_EQ(outcome.err, "handler 1, disk calls 0\n");
}

}  // namespace

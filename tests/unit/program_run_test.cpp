// A program as the main module: the launcher unpacks as for a library, then starts the program
// itself from the unpacked folder, in a job that ends it with the launcher, with the caller's
// arguments behind the program's own path; and --start-in app, for both kinds of main module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launch_sequence.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/cached_machine.h"
#include "tests/unit/call_log.h"
#include "tests/unit/capture.h"
#include "tests/unit/launcher_machine.h"
#include "tests/unit/payload_fixture.h"
#include "tests/unit/run_reset.h"
#include "tests/unit/settings_section.h"

namespace {

const std::wstring built_in_spec = L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";
const std::vector<Entry> program_application = {{L"tool.exe", "MZ"}, {L"data\\a.txt", "aa"}};

// The launcher C:\Apps\app.exe started as `arguments`, carrying `entries` and the built-in spec
// with `options` in its settings section; the temporary directory is `temp`.
void machine(const std::wstring& options, const std::vector<std::wstring>& arguments = {L"app", L"x"},
             const std::wstring& temp = L"C:\\T\\", const std::vector<Entry>& entries = program_application) {
    reset_launcher_state();
    arrange_launcher_machine(arguments);
    FakeOs& os = fake_os();
    os.temp_path = temp;
    os.files[temp.substr(0, temp.size() - 1)].is_directory = true;
    os.has_payload_block = true;
    os.payload_block = payload_block_of(zstd_frame(payload_stream(entries)));
    os.has_settings_section = true;
    os.settings_section = settings_section_with_options(built_in_spec, L"00000000000000aa", options);
    os.child_exit_code = 0xC0000135u;
    os.system_messages[2] = "The system cannot find the file specified.\r\n";
}

std::wstring directory_made() {
    auto& vars = fake_os().environment;
    return fake_os().temp_path + L"onefile_4242_" + vars[L"TARVOS_ONEFILE_TIME_US"] + L"_" +
           vars[L"TARVOS_ONEFILE_RANDOM"];
}

TEST(ProgramRun, TheParentStartsTheUnpackedProgramInAJobAndRemovesTheFolderAfterIt) {
    machine(L"program");
    EXPECT_EQ((uint32_t)launcher_main(), 0xC0000135u) << "all 32 bits of the program's exit code";
    std::string directory = narrow(directory_made());
    std::string program = directory + "\\tool.exe";
    std::vector<std::string> started = calls_starting("CreateProcessW");
    ASSERT_EQ(started, std::vector<std::string>{"CreateProcessW(job) " + program + " | " + program + " x"})
        << "the program itself, never a second launcher";
    EXPECT_LT(position_of("CreateFileW " + directory + "\\data\\a.txt"), position_of("CreateProcessW(job)"));
    EXPECT_LT(position_of("SetEnvironmentVariableW TARVOS_ORIGINAL_ARGV0=app"), position_of("CreateProcessW(job)"))
        << "the variables are the program's too";
    EXPECT_LT(position_of("CreateProcessW(job)"), position_of("WaitForSingleObject"));
    EXPECT_LT(position_of("WaitForSingleObject"), position_of("RemoveTree " + directory));
    EXPECT_EQ(calls_starting("LoadLibraryExW").size(), 0u);
    EXPECT_EQ(fake_os().files.count(directory_made()), 0u);
}

TEST(ProgramRun, ArgumentsReachTheProgramAsTheCallerTypedThem) {
    struct Case {
        std::vector<std::wstring> arguments;
        std::wstring temp;
        std::string tail;  // the command line after the program's path
    } const cases[] = {
        {{L"app"}, L"C:\\T\\", ""},
        {{L"app", L"a b", L"", L"say \"hi\"", L"end\\"}, L"C:\\T\\", " \"a b\" \"\" \"say \\\"hi\\\"\" end\\"},
        {{L"dir\\App.exe", L"C:x"}, L"C:\\Users\\Jane Doe\\Temp\\", " C:x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.temp) + " " + std::to_string(c.arguments.size()));
        machine(L"program", c.arguments, c.temp);
        fake_os().files[L"C:\\Users\\Jane Doe"].is_directory = true;
        launcher_main();
        std::string program = narrow(directory_made()) + "\\tool.exe";
        bool spaced = program.find(' ') != std::string::npos;
        std::string first = spaced ? "\"" + program + "\"" : program;
        EXPECT_EQ(calls_starting("CreateProcessW(job)"),
                  std::vector<std::string>{"CreateProcessW(job) " + program + " | " + first + c.tail});
    }
}

// At the exit of a run ended by a failure (in the forked process the run happens in): every
// path below the temporary directory.
void print_temporary_files() {
    for (const auto& entry : fake_os().files) {
        if (entry.first.rfind(L"C:\\T\\", 0) == 0) printf("%s\n", narrow(entry.first).c_str());
    }
}

TEST(ProgramRun, AProgramThatCannotBeStartedEndsTheRunWithTheLaunchLineAndNothingLeft) {
    // A program the system refuses (193: one for x86 where the system has no 32-bit part; 740:
    // one that asks for elevation).
    for (uint32_t error : {2u, 193u, 740u}) {
        SCOPED_TRACE(error);
        machine(L"program");
        fake_os().failing_call["CreateProcessW(job)"] = 1;
        fake_os().failure_errors["CreateProcessW(job)"] = error;
        fake_os().system_messages[193] = "%1 is not a valid Win32 application.\r\n";
        fake_os().system_messages[740] = "The requested operation requires elevation.\r\n";
        Outcome outcome = run_captured([] {
            atexit(print_temporary_files);
            launcher_main();
        });
        EXPECT_EQ(outcome.exit_code, 2);
        EXPECT_EQ(outcome.err.rfind("Error, couldn't launch child ([Error " + std::to_string(error) + "] ", 0), 0u)
            << outcome.err;
        EXPECT_EQ(outcome.out, "") << "the unpacked folder goes before the exit";
    }
    // The DLL's child, the launcher's own file, keeps what it always did.
    machine(L"");
    fake_os().has_settings_section = false;
    fake_os().failing_call["CreateProcessW"] = 1;
    Outcome outcome = run_captured([] {
        atexit(print_temporary_files);
        launcher_main();
    });
    EXPECT_EQ(outcome.exit_code, 2) << outcome.err;
    EXPECT_NE(outcome.out, "");
}

TEST(ProgramRun, StartInAppGivesTheUnpackedFolderToEitherKindOfChild) {
    for (const wchar_t* options : {L"start-in-app", L"program start-in-app", L"failure-dialog start-in-app program"}) {
        SCOPED_TRACE(narrow(options));
        bool program = std::wstring(options).find(L"program") != std::wstring::npos;
        machine(options, {L"app", L"x"}, L"C:\\T\\",
                program ? program_application : std::vector<Entry>{{L"main.dll", "MZ"}, {L"a.txt", "a"}});
        launcher_main();
        std::vector<std::string> started = calls_starting("CreateProcessW");
        ASSERT_EQ(started.size(), 1u);
        std::string in = " | in " + narrow(directory_made());
        EXPECT_EQ(started[0].substr(started[0].size() - in.size()), in);
        EXPECT_EQ(started[0].rfind(program ? "CreateProcessW(job) " : "CreateProcessW C:\\Apps\\app.exe", 0), 0u);
        // The child's own open of its current directory does not share deletion: while it runs,
        // the directory is held plainly, and held for deletion again for its removal.
        std::string directory = narrow(directory_made());
        EXPECT_LT(position_of("NtCreateFile(held) " + directory), position_of("CreateProcessW"));
        size_t held_again = 0;
        const std::vector<std::string>& calls = fake_os().calls;
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i] == "CreateFileW(held, delete) " + directory) held_again = i;
        }
        EXPECT_LT(position_of("WaitForSingleObject"), held_again);
        EXPECT_LT(held_again, position_of("RemoveTree " + directory));
        EXPECT_EQ(fake_os().files.count(directory_made()), 0u) << "removed after the child";
    }
    // Without the option the child starts where the caller is, as it always did.
    machine(L"program");
    launcher_main();
    EXPECT_EQ(calls_starting("CreateProcessW")[0].find(" | in "), std::string::npos);
}

// While the child runs in it, the directory is held without delete access: should another
// directory stand at its name when the child has ended, that one is not removed.
TEST(ProgramRun, StartInAppRemovesNothingThatStandsAtTheNameInItsPlace) {
    machine(L"program start-in-app");
    fake_os().during_child_wait = [] {
        std::wstring directory = directory_made();
        for (auto it = fake_os().files.begin(); it != fake_os().files.end();) {
            it = it->first.compare(0, directory.size(), directory) == 0 ? fake_os().files.erase(it) : std::next(it);
        }
        fake_os().files[directory].is_directory = true;
        fake_os().files[directory + L"\\theirs.txt"].content = "theirs";
    };
    launcher_main();
    EXPECT_EQ(fake_os().files.count(directory_made() + L"\\theirs.txt"), 1u);
    EXPECT_EQ(calls_starting("RemoveTree").size(), 0u);
}

// A cached spec with a program: one launcher process waits for the program, which runs from
// the cache; a console event gives it the default run's grace and the cache stays.
const std::wstring cached_spec = L"{CACHE_DIR}\\cache\\app";
const std::wstring cache = L"C:\\Users\\u\\AppData\\Local\\cache\\app";

void cached_machine(const std::wstring& options, const std::vector<Entry>& entries) {
    start_cached_machine(cached_spec, L"00000000000000aa", entries);
    fake_os().settings_section = settings_section_with_options(cached_spec, L"00000000000000aa", options);
    fake_os().arguments = {L"app", L"a b"};
    fake_os().command_line_arguments = {L"app", L"a b"};
    fake_os().child_exit_code = 300;
}

TEST(ProgramRun, ACachedProgramRunsFromTheCacheAndTheCacheStays) {
    fake_os().files.clear();
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "later start");
        cached_machine(L"program", program_application);
        EXPECT_EQ(launcher_main(), 300);
        std::string program = narrow(cache) + "\\tool.exe";
        EXPECT_EQ(calls_starting("CreateProcessW(job)"),
                  std::vector<std::string>{"CreateProcessW(job) " + program + " | " + program + " \"a b\""});
        EXPECT_EQ(calls_starting("LoadLibraryExW").size(), 0u);
        EXPECT_EQ(last_run_code.calls, 0);
        EXPECT_TRUE(fake_os().registered_console_handler != nullptr) << "the launcher waits through console events";
        EXPECT_EQ(calls_starting("RemoveTree " + narrow(cache)).size(), 0u);
        EXPECT_EQ(fake_os().files.count(cache + L"\\tool.exe"), 1u);
    }
    // A console event: the program gets its time, then is ended; the cache is not touched.
    fake_os().registered_console_handler(0);
    EXPECT_EQ(fake_os().files.count(cache + L"\\data\\a.txt"), 1u);
}

TEST(ProgramRun, ACachedLibraryWithStartInAppIsEnteredFromTheCacheFolder) {
    fake_os().files.clear();
    cached_machine(L"start-in-app", {{L"main.dll", "MZ"}, {L"a.txt", "a"}});
    EXPECT_EQ(launcher_main(), 5);
    EXPECT_EQ(calls_starting("SetCurrentDirectoryW"), std::vector<std::string>{"SetCurrentDirectoryW " + narrow(cache)});
    EXPECT_LT(position_of("SetCurrentDirectoryW"), position_of("LoadLibraryExW"));

    cached_machine(L"start-in-app", {{L"main.dll", "MZ"}, {L"a.txt", "a"}});
    fake_os().failing_call["SetCurrentDirectoryW"] = 1;
    fake_os().system_messages[2] = "The system cannot find the file specified.\r\n";
    Outcome outcome = run_captured([] { launcher_main(); });
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.err,
              "Error, couldn't enter the application's folder. ([Error 2] The system cannot find the file specified.)\n");
    EXPECT_EQ(calls_starting("LoadLibraryExW").size(), 0u) << "nothing runs from the caller's folder instead";
}

}  // namespace

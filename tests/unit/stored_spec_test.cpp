// An executable that carries a directory spec of its own (its settings section): both roles
// expand that spec instead of the built-in one, and nothing else of the run changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launch_sequence.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/capture.h"
#include "tests/unit/payload_fixture.h"
#include "tests/unit/run_reset.h"
#include "tests/unit/settings_section.h"
#include "tests/unit/launcher_machine.h"

namespace {

// This is the module path that the child checks its parent process against, as processes[4242].
const std::wstring launcher = L"C:\\Apps\\app.exe";
const std::vector<Entry> application = {{L"main.dll", "MZ"}, {L"lib\\b.dll", "bb"}};

// The section as the packer writes it: the spec, then the payload id.
std::string section_of(const std::wstring& spec) { return settings_section_of(spec, L"0123456789abcdef"); }

// A new launcher process started as "app x" whose executable carries a payload with both files,
// and no settings section.
void machine() {
    reset_launcher_state();
    arrange_launcher_machine({L"app", L"x"});
    fake_os().has_payload_block = true;
    fake_os().payload_block = payload_block_of(zstd_frame(payload_stream(application)));
}

void machine_with_spec(const std::wstring& spec) {
    machine();
    fake_os().has_settings_section = true;
    // The payload id is 16 units; longer ones are refused.
    fake_os().settings_section = section_of(spec);
}

std::wstring run_code_path;
// This stands in for the main module's entry point: it records the path it is given, and its 3
// becomes launcher_main's result.
int recording_run_code(int, wchar_t**, const wchar_t* path) {
    run_code_path = path;
    return 3;
}

// The match is on the whole recorded call, so the arguments must agree exactly.
bool called(const std::string& call) {
    for (const std::string& c : fake_os().calls) {
        if (c == call) return true;
    }
    return false;
}

TEST(StoredSpec, ParentExtractsIntoTheStoredDirectoryAndRemovesIt) {
    // Non-ASCII units check that both bytes of each unit are read.
    machine_with_spec(L"{TEMP}\\my\u00e4pp\u4e2d_{PID}_{RANDOM}");
    // The parent passes the child's exit code on as its own result.
    fake_os().child_exit_code = 9;
    EXPECT_EQ(launcher_main(), 9);
    auto& vars = fake_os().environment;
    // The directory is rebuilt from the stored random component, since the spec puts it last.
    std::wstring directory = L"C:\\T\\my\u00e4pp\u4e2d_4242_" + vars[L"TARVOS_ONEFILE_RANDOM"];
    EXPECT_TRUE(called("CreateFileW " + narrow(directory) + "\\lib\\b.dll"));
    EXPECT_TRUE(called("RemoveTree " + narrow(directory)));
    // The directory must be gone after the run, and the removal call must have been made.
    EXPECT_EQ(fake_os().files.count(directory), 0u);
    EXPECT_EQ(vars.count(L"TARVOS_ONEFILE_TIME_US"), 0u) << "the stored spec has no {TIME_US}";
}

TEST(StoredSpec, ChildFindsTheMainModuleThroughTheStoredSpec) {
    machine_with_spec(L"{HOME}\\apps\\{PID}-{RANDOM}");
    // The child role: a different own id, a parent 4242 running the launcher, and the parent's
    // stored values in the environment.
    fake_os().process_id = 5000;
    fake_os().processes[4242] = launcher;
    fake_os().environment[L"TARVOS_ONEFILE_PARENT"] = L"4242";
    fake_os().environment[L"TARVOS_ONEFILE_RANDOM"] = L"AbCdEfGhIjk";
    const std::wstring main_module = L"C:\\Users\\u\\apps\\4242-AbCdEfGhIjk\\main.dll";
    fake_os().libraries[main_module]["run_code"] = (void*)&recording_run_code;
    EXPECT_EQ(launcher_main(), 3);
    EXPECT_EQ(run_code_path, main_module);
}

TEST(StoredSpec, ProgramPlaceholdersNameTheExecutableInBothRolesWhateverArgv0Says) {
    // The module path is C:\Apps\app.exe; argv[0] is what the caller typed, and the child's is
    // yet another text. Both roles must arrive at the same directory beside the executable.
    const std::wstring argv0s[] = {L"app", L"..\\Apps\\app", L"D:\\elsewhere\\other.exe", L"C:\\Apps\\app.exe"};
    struct Case {
        const wchar_t* spec;
        std::wstring directory;
    } const cases[] = {
        {L"{PROGRAM_DIR}\\cache_{PID}", L"C:\\Apps\\cache_4242"},
        {L"{PROGRAM_BASE}_{PID}", L"C:\\Apps\\app_4242"},
    };
    for (const Case& c : cases) {
        for (const std::wstring& argv0 : argv0s) {
            SCOPED_TRACE(narrow(c.spec) + " started as " + narrow(argv0));
            machine_with_spec(c.spec);
            // The parent role: it extracts into the directory and starts the child.
            fake_os().arguments = {argv0, L"x"};
            fake_os().command_line_arguments = {argv0, L"x"};
            launcher_main();
            EXPECT_TRUE(called("CreateFileW " + narrow(c.directory) + "\\main.dll"));

            // The child role, with the same argv[0]. It must load main.dll from the directory the
            // parent filled.
            machine_with_spec(c.spec);
            fake_os().arguments = {argv0, L"x"};
            fake_os().process_id = 5000;
            fake_os().processes[4242] = launcher;
            fake_os().environment[L"TARVOS_ONEFILE_PARENT"] = L"4242";
            fake_os().libraries[c.directory + L"\\main.dll"]["run_code"] = (void*)&recording_run_code;
            run_code_path.clear();
            EXPECT_EQ(launcher_main(), 3);
            EXPECT_EQ(narrow(run_code_path), narrow(c.directory + L"\\main.dll"));
        }
    }
}

TEST(StoredSpec, TheBuiltInSpecStoredMakesExactlyTheCallsOfAnExecutableWithout) {
    machine();
    launcher_main();
    std::vector<std::string> without = fake_os().calls;
    // This is the built-in spec stored explicitly. The recorded call sequence must match the run
    // without a section, call for call.
    machine_with_spec(L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}");
    launcher_main();
    EXPECT_EQ(fake_os().calls, without);
}

TEST(StoredSpec, FailedExpansionQuotesTheStoredSpec) {
    machine_with_spec(L"{TEMP}\\mine_{PID}");
    fake_os().failing_call["GetTempPathW"] = 1;
    Outcome outcome = run_captured([] { launcher_main(); });
    EXPECT_TRUE(outcome.aborted);
    EXPECT_EQ(outcome.out, "");
    // The message quotes the stored spec text, not the built-in one.
    EXPECT_EQ(outcome.err, "Error, couldn't runtime expand spec '{TEMP}\\mine_{PID}'.\n");
}

TEST(StoredSpec, DamagedSectionsEndInASilentAbortBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::string section;
    } const cases[] = {
        {"empty", ""},
        {"odd length", section_of(L"{TEMP}\\a") + "x"},
        {"spec without a terminator", utf16le_terminated(L"{TEMP}\\a").substr(0, 16)},
        {"no payload id", utf16le_terminated(L"{TEMP}\\a")},
        {"payload id without a terminator", section_of(L"{TEMP}\\a").substr(0, 50)},
        {"a third text naming no option the launcher knows", section_of(L"{TEMP}\\a") + utf16le_terminated(L"b")},
        {"spec of 1024 units and the terminator", section_of(L"{TEMP}\\" + std::wstring(1017, L'a'))},
        {"payload id of 65 units and the terminator", utf16le_terminated(L"{TEMP}\\a") + utf16le_terminated(std::wstring(65, L'0'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine();
        fake_os().has_settings_section = true;
        fake_os().settings_section = c.section;
        Outcome outcome = run_captured([] {
            launcher_main();
            // If launcher_main returned, this line would appear in err. Empty err therefore shows
            // that it aborted.
            fprintf(stderr, "returned\n");
        });
        EXPECT_TRUE(outcome.aborted);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "");
    }
    // The longest spec that fits: 1023 units and the terminator.
    machine_with_spec(L"{TEMP}\\{PID}" + std::wstring(1011, L'a'));
    launcher_main();
    EXPECT_TRUE(called("CreateFileW C:\\T\\4242" + std::string(1011, 'a') + "\\main.dll"));
}

}  // namespace

// A stored spec whose directory, once Windows has made it absolute, is not a folder of its own
// below the spec's location: the run ends with one line and exit code 2 before anything is
// created or removed, in both roles and in the cached run, whatever the packer let through.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "cache/directory_location.h"
#include "launcher/launch_sequence.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/cached_machine.h"
#include "tests/unit/capture.h"
#include "tests/unit/launcher_machine.h"
#include "tests/unit/payload_fixture.h"
#include "tests/unit/run_reset.h"
#include "tests/unit/settings_section.h"

namespace {

const std::vector<Entry> application = {{L"main.dll", "MZ"}, {L"lib\\b.dll", "bb"}};

// The launcher C:\Apps\app.exe carrying `spec`, started as a parent, or as the child of the
// launcher process 4242 with the values that parent left in the environment.
void machine_with_spec(const std::wstring& spec, bool child) {
    reset_launcher_state();
    arrange_launcher_machine({L"app", L"x"});
    FakeOs& os = fake_os();
    os.files[L"C:\\Users\\u\\AppData"].is_directory = true;
    os.files[L"C:\\Users\\u\\AppData\\Local"].is_directory = true;
    os.has_payload_block = true;
    os.payload_block = payload_block_of(zstd_frame(payload_stream(application)));
    os.has_settings_section = true;
    os.settings_section = settings_section_of(spec, L"0123456789abcdef");
    if (child) {
        os.process_id = 5000;
        os.processes[4242] = L"C:\\Apps\\app.exe";
        os.environment[L"TARVOS_ONEFILE_PARENT"] = L"4242";
        os.environment[L"TARVOS_ONEFILE_RANDOM"] = L"AbCdEfGhIjk";
        os.environment[L"TARVOS_ONEFILE_TIME_US"] = L"123456";
    }
}

bool changes_anything(const std::string& call) {
    for (const char* kind : {"CreateDirectoryW", "CreateFileW ", "SHFileOperationW", "CreateProcessW",
                             "MoveFileExW", "SetConsoleCtrlHandler", "LoadLibraryExW"}) {
        if (call.compare(0, strlen(kind), kind) == 0) return true;
    }
    return false;
}

TEST(DirectoryLocation, SpecsNamingTheirLocationOrAboveAreRefusedBeforeAnythingHappens) {
    struct Case {
        const wchar_t* spec;
        const char* directory;  // as Windows makes it absolute
        const char* location;
        const wchar_t* temp_path = L"C:\\T\\";
    } const cases[] = {
        {L"{TEMP}\\x{PID}/..", "C:\\T", "C:\\T\\"},
        {L"{HOME}\\x{PID}/..", "C:\\Users\\u", "C:\\Users\\u\\"},
        {L"{PROGRAM_DIR}\\x{PID}/..", "C:\\Apps", "C:\\Apps\\"},
        {L"{CACHE_DIR}\\x/../..", "C:\\Users\\u\\AppData", "C:\\Users\\u\\AppData\\Local\\"},
        {L"{TEMP}\\/..", "C:\\", "C:\\T\\"},
        {L"{TEMP}\\x{PID}\\.. ", "C:\\T", "C:\\T\\"},
        {L"{temp}\\x{PID}\\..\\..\\Windows", "C:\\Windows", "C:\\T\\"},
        {L"{TEMP}\\...", "C:\\T", "C:\\T\\"},
        {L"{TEMP}", "C:\\T", "C:\\T\\"},
        {L"{TEMP}\\", "C:\\T\\", "C:\\T\\"},
        // A sibling of the location, not a folder below it.
        {L"{TEMP}x{PID}", "C:\\Tx4242", "C:\\T\\"},
        // A temporary directory at a drive's root: without a separator the rest of the spec
        // lands in that drive's current directory.
        {L"{TEMP}x{PID}", "C:\\cwd\\x4242", "C:\\", L"C:\\"},
        {L"{PROGRAM}\\..\\..", "C:\\", "C:\\Apps\\"},
        {L"{PROGRAM_BASE}\\..\\..\\x", "C:\\x", "C:\\Apps\\"},
        // Literal starts (--allow-shared-extract-dir): never above what the text names.
        {L"C:\\ProgramData\\MyApp\\..", "C:\\ProgramData", "C:\\ProgramData\\MyApp\\"},
        {L"C:\\ProgramData\\{PID}\\..\\..", "C:\\", "C:\\ProgramData\\"},
        {L"C:/ProgramData/x{PID}/..", "C:\\ProgramData", "C:\\ProgramData\\"},
        {L"C:\\", "C:\\", "C:\\"},
        // A share's root is no folder of the spec's own.
        {L"\\\\server\\{PID}", "\\\\server\\4242", "\\\\server\\"},
        {L"..", "C:\\", "C:\\cwd\\"},
    };
    for (bool child : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(narrow(c.spec) + (child ? " (child)" : " (parent)"));
            machine_with_spec(c.spec, child);
            fake_os().temp_path = c.temp_path;
            Outcome outcome = run_captured([&] {
                launcher_main();
                fprintf(stderr, "returned\n");
            });
            EXPECT_TRUE(outcome.exited);
            EXPECT_EQ(outcome.exit_code, 2);
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(outcome.err, "Error, directory spec '" + narrow(c.spec) + "' names '" + c.directory +
                                       "', which is not a folder below '" + c.location + "'.\n");
        }
    }
}

// The same refusals seen from inside: up to the refusal the run has made no call that creates,
// removes, starts or loads anything, and the disk is as it was.
TEST(DirectoryLocation, ARefusedRunHasTouchedNothing) {
    for (const wchar_t* spec : {L"{TEMP}\\x{PID}/..", L"{CACHE_DIR}\\x/../.."}) {
        for (bool child : {false, true}) {
            SCOPED_TRACE(narrow(spec) + (child ? " (child)" : " (parent)"));
            machine_with_spec(spec, child);
            Outcome outcome = run_captured([&] {
                std::map<std::wstring, FakeFile> before = fake_os().files;
                // The refusal ends the process through exit; report what happened before it.
                atexit([] {
                    for (const std::string& call : fake_os().calls) {
                        if (changes_anything(call)) fprintf(stderr, "changed: %s\n", call.c_str());
                    }
                    fprintf(stderr, "files %zu\n", fake_os().files.size());
                });
                fprintf(stderr, "files %zu\n", before.size());
                launcher_main();
            });
            EXPECT_EQ(outcome.exit_code, 2);
            EXPECT_EQ(outcome.err.find("changed:"), std::string::npos) << outcome.err;
            size_t first = outcome.err.find("files ");
            size_t last = outcome.err.rfind("files ");
            ASSERT_NE(first, last) << outcome.err;
            EXPECT_EQ(outcome.err.substr(first, outcome.err.find('\n', first) - first),
                      outcome.err.substr(last, outcome.err.find('\n', last) - last));
        }
    }
}

TEST(DirectoryLocation, FoldersOfTheirOwnBelowTheLocationRun) {
    struct Case {
        const wchar_t* spec;
        std::wstring directory;
        const wchar_t* temp_path = L"C:\\T\\";
    } const cases[] = {
        {L"{TEMP}\\x{PID}\\..\\y{PID}", L"C:\\T\\y4242"},
        {L"{Temp}/app_{PID}", L"C:\\T\\app_4242"},
        {L"{HOME}\\apps\\{PID}", L"C:\\Users\\u\\apps\\4242"},
        {L"{PROGRAM_DIR}\\cache_{PID}", L"C:\\Apps\\cache_4242"},
        {L"{PROGRAM_BASE}_files_{PID}", L"C:\\Apps\\app_files_4242"},
        {L"{TEMP}\\x{PID}", L"D:\\x4242", L"D:\\"},
        {L"C:\\ProgramData\\MyApp_{PID}", L"C:\\ProgramData\\MyApp_4242"},
        {L"data\\{PID}", L"C:\\cwd\\data\\4242"},
        {L"\\\\server\\share\\app_{PID}", L"\\\\server\\share\\app_4242"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.spec));
        machine_with_spec(c.spec, false);
        fake_os().temp_path = c.temp_path;
        fake_os().files[L"\\\\server\\share"].is_directory = true;
        fake_os().child_exit_code = 7;
        EXPECT_EQ(launcher_main(), 7);
        std::wstring main_module = c.directory + L"\\main.dll";
        bool written = false;
        for (const std::string& call : fake_os().calls) written |= call == "CreateFileW " + narrow(main_module);
        EXPECT_TRUE(written) << narrow(main_module);
    }
}

TEST(DirectoryLocation, CachedSpecsAreJudgedTheSameWay) {
    // {CACHE_DIR}\x/../.. has no per-start value: the cached run refuses it like the other.
    machine_with_spec(L"{CACHE_DIR}\\x/../..", false);
    Outcome outcome = run_captured([] { launcher_main(); });
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.err, "Error, directory spec '{CACHE_DIR}\\x/../..' names 'C:\\Users\\u\\AppData', which "
                           "is not a folder below 'C:\\Users\\u\\AppData\\Local\\'.\n");
    // A literal cached spec of its own runs the application in this process, and stays.
    fake_os().files.clear();
    start_cached_machine(L"C:\\ProgramData\\MyApp", L"0123456789abcdef", application);
    fake_os().files[L"C:\\ProgramData"].is_directory = true;
    EXPECT_EQ(launcher_main(), 5);
    EXPECT_EQ(last_run_code.calls, 1);
    EXPECT_EQ(fake_os().files.count(L"C:\\ProgramData\\MyApp\\main.dll"), 1u);
}

TEST(DirectoryLocation, BelowIsJudgedOnWholeComponents) {
    struct Case {
        const wchar_t* location;
        const wchar_t* directory;
        bool below;
    } const cases[] = {
        {L"C:\\T\\", L"C:\\T\\a", true},
        {L"C:\\T\\", L"c:\\t\\a", true},
        {L"C:\\T\\", L"C:\\T\\a\\", true},
        {L"C:\\", L"C:\\a", true},
        {L"C:\\T\\", L"C:\\T", false},
        {L"C:\\T\\", L"C:\\T\\", false},
        {L"C:\\T\\", L"C:\\Tx", false},
        {L"C:\\T\\", L"C:\\", false},
        {L"C:\\T\\", L"D:\\T\\a", false},
        {L"C:\\T\\", L"C:\\T\\...", false},
        {L"C:\\T\\", L"C:\\T\\. .\\a", false},
        {L"C:\\T\\", L"C:\\T\\a\\..", false},
        {L"C:\\T", L"C:\\T\\a", false},
        {L"\\\\server\\", L"\\\\server\\share", false},
        {L"\\\\server\\", L"\\\\server\\share\\a", true},
        {L"\\\\?\\", L"\\\\?\\C:\\", false},
        {L"\\\\?\\UNC\\", L"\\\\?\\UNC\\server\\share\\", false},
        {L"\\\\?\\C:\\", L"\\\\?\\C:\\a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.location) + " " + narrow(c.directory));
        EXPECT_EQ(directory_is_below(c.directory, c.location), c.below);
    }
}

}  // namespace

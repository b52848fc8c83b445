// A start as administrator beside a limited token of the same user (Run as administrator, an
// installer's "launch now"): the user's limited programs can change every folder of the user's,
// so the launcher unpacks into a fresh directory only administrators may use, made and held in
// one call, and loads from there, a cached spec included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launch_sequence.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/call_log.h"
#include "tests/unit/capture.h"
#include "tests/unit/launcher_machine.h"
#include "tests/unit/payload_fixture.h"
#include "tests/unit/run_reset.h"
#include "tests/unit/settings_section.h"

namespace {

const std::wstring cache_folder = L"C:\\Users\\u\\AppData\\Local\\tarvos-onefile";
const std::wstring cached_spec = L"{CACHE_DIR}\\tarvos-onefile\\app-00000000000000aa";

std::wstring loaded_from;
int run_code(int, wchar_t**, const wchar_t* path) {
    loaded_from = path;
    return 9;
}

// The launcher C:\Apps\app.exe with a main module and a library in a folder, as administrator
// beside a limited token or not; with `spec`, stored in its settings section.
void machine(bool elevated, const std::wstring& spec = std::wstring()) {
    reset_launcher_state();
    arrange_launcher_machine({L"app", L"x"});
    FakeOs& os = fake_os();
    os.has_payload_block = true;
    os.payload_block = payload_block_of(zstd_frame(payload_stream({{L"main.dll", "MZ"}, {L"lib\\b.dll", "bb"}})));
    os.elevated_beside_limited_token = elevated;
    os.child_exit_code = 7;
    for (const wchar_t* folder : {L"C:\\Users\\u\\AppData", L"C:\\Users\\u\\AppData\\Local", cache_folder.c_str()}) {
        os.files[folder].is_directory = true;
    }
    if (!spec.empty()) {
        os.has_settings_section = true;
        os.settings_section = settings_section_of(spec, L"00000000000000aa");
    }
}

// The directories the run made and which call made each.
std::vector<std::string> directories_made() {
    std::vector<std::string> made;
    for (const std::string& call : fake_os().calls) {
        if (call.rfind("CreateDirectoryW", 0) == 0 || call.rfind("NtCreateFile(held)", 0) == 0 ||
            call.rfind("NtCreateFile(administrators)", 0) == 0) {
            made.push_back(call);
        }
    }
    return made;
}

std::vector<std::wstring> paths() {
    std::vector<std::wstring> all;
    for (const auto& entry : fake_os().files) all.push_back(entry.first);
    return all;
}

// At the exit of a run ended by a failure: what lies below the temporary directory.
void print_temporary_files() {
    for (const auto& entry : fake_os().files) {
        if (entry.first.rfind(L"C:\\T\\", 0) == 0) printf("%s\n", narrow(entry.first).c_str());
    }
}

std::wstring run_directory() {
    auto& vars = fake_os().environment;
    return L"C:\\T\\onefile_4242_" + vars[L"TARVOS_ONEFILE_TIME_US"] + L"_" + vars[L"TARVOS_ONEFILE_RANDOM"];
}

TEST(AdministratorsRun, TheTopDirectoryIsTheirsAloneAndTheFoldersBelowInheritIt) {
    struct Case {
        bool elevated;
        const char* top_call;
    } cases[] = {
        {true, "NtCreateFile(administrators) "},
        // Started as any user is: made and held in one call too, with what the parent passes on.
        {false, "NtCreateFile(held) "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elevated ? "elevated" : "limited");
        machine(c.elevated);
        EXPECT_EQ(launcher_main(), 7);
        std::string top = narrow(run_directory());
        EXPECT_EQ(directories_made(),
                  (std::vector<std::string>{c.top_call + top, "CreateDirectoryW " + top + "\\lib"}));
        // Made and held in one call: no second open that could find another directory there.
        EXPECT_EQ(calls_starting("CreateFileW(held) ").size(), 0u);
        EXPECT_EQ(fake_os().files.count(run_directory()), 0u) << "removed after the child";
    }
}

TEST(AdministratorsRun, ACachedSpecUnpacksIntoAFreshDirectoryAndLeavesTheCacheAlone) {
    machine(true, cached_spec);
    std::vector<std::wstring> before = paths();
    EXPECT_EQ(launcher_main(), 7) << "a parent that waits for its child";
    std::string top = narrow(run_directory());
    EXPECT_EQ(directories_made(),
              (std::vector<std::string>{"NtCreateFile(administrators) " + top, "CreateDirectoryW " + top + "\\lib"}));
    EXPECT_EQ(paths(), before) << "nothing made in the cache folder, the run's directory removed";
    EXPECT_EQ(calls_starting("CreateProcessW").size(), 1u);

    // The child it starts, as administrator too, loads from that directory, not from the cache.
    machine(true, cached_spec);
    fake_os().process_id = 5000;
    fake_os().processes[4242] = L"C:\\Apps\\app.exe";
    fake_os().environment[L"TARVOS_ONEFILE_PARENT"] = L"4242";
    fake_os().environment[L"TARVOS_ONEFILE_TIME_US"] = L"000123";
    fake_os().environment[L"TARVOS_ONEFILE_RANDOM"] = L"AbCdEfGhIjk";
    const std::wstring main_module = L"C:\\T\\onefile_4242_000123_AbCdEfGhIjk\\main.dll";
    fake_os().libraries[main_module]["run_code"] = (void*)&run_code;
    loaded_from.clear();
    EXPECT_EQ(launcher_main(), 9);
    EXPECT_EQ(loaded_from, main_module);
    EXPECT_EQ(directories_made().size(), 0u);

    // Not elevated, the same executable runs cached, in one process.
    machine(false, cached_spec);
    fake_os().file_library_exports["run_code"] = (void*)&run_code;
    EXPECT_EQ(launcher_main(), 9);
    EXPECT_EQ(fake_os().files.count(cache_folder + L"\\app-00000000000000aa"), 1u);
    EXPECT_EQ(calls_starting("CreateProcessW").size(), 0u);
}

TEST(AdministratorsRun, ADirectoryAlreadyAtTheNameIsNeitherWrittenIntoNorRemoved) {
    // A limited program that watches the temporary directory makes the name first, with a file
    // of its own, just before the run's own creation.
    machine(true);
    fake_os().before_directory_creation = [](const std::wstring& path) {
        if (path.rfind(L"C:\\T\\onefile_", 0) != 0) return;
        fake_os().files[path].is_directory = true;
        fake_os().files[path + L"\\theirs.txt"].content = "kept";
        fake_os().before_directory_creation = nullptr;
    };
    Outcome outcome = run_captured([] {
        atexit(print_temporary_files);
        exit(launcher_main());
    });
    EXPECT_EQ(outcome.exit_code, 2);
    ASSERT_EQ(outcome.err.rfind("Error, failed to open 'C:\\T\\onefile_", 0), 0u) << outcome.err;
    std::string directory = outcome.err.substr(23, outcome.err.find("\\main.dll' for writing.\n") - 23);
    // Their directory and file stay, and nothing of the payload went in.
    EXPECT_EQ(outcome.out, directory + "\n" + directory + "\\theirs.txt\n");
}

}  // namespace

// The role decision and the entry into the main module, against the fake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/parent_check.h"
#include "launcher/run_state.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/capture.h"
#include "tests/unit/run_reset.h"

namespace {

// The launcher's own path. The fake reports it as this process's module file name, and every case
// matches the parent's image against it.
const std::wstring launcher = L"C:\\Program Files\\App\\app.exe";

// Starts each case from reset state. The launcher file exists, and its folder has a short form, so
// an image given by the short name can resolve to the same file.
void machine_with_launcher() {
    reset_launcher_state();
    fake_os().module_file_name = launcher;
    fake_os().files[launcher] = FakeFile{};
    fake_os().short_paths[L"C:\\Program Files\\App"] = L"C:\\PROGRA~1\\App";
}

// A child is reported only when the variable parses as a pid and names a live process whose image
// resolves to the launcher's own final path. "1234abc" and eleven digits are rejected, while a
// leading blank or a plus sign still parse to 1234.
TEST(ParentCheck, OnlyALiveProcessOfThisVeryFileMakesAChild) {
    const std::wstring prefixed = L"\\\\?\\" + launcher;
    struct Case {
        const char* name;
        const wchar_t* variable;  // null: unset
        std::wstring image;       // what process 1234 reports; empty: no such process
        std::wstring final_path;  // the final path of that image
        bool child;
    } const cases[] = {
        {"unset", nullptr, launcher, prefixed, false},
        {"empty", L"", launcher, prefixed, false},
        {"not a number", L"abc", launcher, prefixed, false},
        {"number and more", L"1234abc", launcher, prefixed, false},
        {"eleven digits", L"12345678901", launcher, prefixed, false},
        {"ended process", L"1234", L"", L"", false},
        {"another program", L"1234", L"C:\\Windows\\explorer.exe",
         L"\\\\?\\C:\\Windows\\explorer.exe", false},
        {"a copy elsewhere", L"1234", L"C:\\Other\\app.exe", L"\\\\?\\C:\\Other\\app.exe",
         false},
        {"this file", L"1234", launcher, prefixed, true},
        {"this file through a link", L"1234", L"C:\\Links\\app.exe", prefixed, true},
        {"this file by its short name", L"1234", L"C:\\PROGRA~1\\App\\app.exe", prefixed,
         true},
        {"leading blank", L" 1234", launcher, prefixed, true},
        {"plus sign", L"+1234", launcher, prefixed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine_with_launcher();
        // The final path carries the "\\?\" prefix. "this file through a link" passes because its
        // different image path resolves to this same final path.
        fake_os().final_paths[launcher] = prefixed;
        // A null variable leaves it out of the environment entirely, which differs from the
        // "empty" case, where it is set to an empty string.
        if (c.variable != nullptr) fake_os().environment[L"TARVOS_ONEFILE_PARENT"] = c.variable;
        // With an empty image no process 1234 is registered, which is how an ended parent looks.
        if (!c.image.empty()) {
            fake_os().processes[1234] = c.image;
            fake_os().final_paths[c.image] = c.final_path;
        }
        // check_parent_instance writes the parent's image path into this buffer, sized by the
        // capacity the launcher declares.
        std::vector<wchar_t> image_path(PARENT_IMAGE_PATH_CAPACITY);
        EXPECT_EQ(check_parent_instance(image_path.data()), c.child);
    }
}

// The process opens, but its image path cannot be read. The role falls back to parent, and the
// opened process handle must still be closed.
TEST(ParentCheck, ImagePathUnreadableMeansParent) {
    machine_with_launcher();
    fake_os().environment[L"TARVOS_ONEFILE_PARENT"] = L"1234";
    fake_os().processes[1234] = launcher;
    fake_os().failing_call["K32GetModuleFileNameExW"] = 1;
    std::vector<wchar_t> image_path(PARENT_IMAGE_PATH_CAPACITY);
    EXPECT_FALSE(check_parent_instance(image_path.data()));
    // Closing process 1234's handle is the last recorded call, so the failure path does not leave
    // it open.
    EXPECT_EQ(fake_os().calls.back(), "CloseHandle " + handle_text(fake_process_handle(1234)));
}

TEST(ParentCheck, LongOwnPathStillMakesAChild) {
    // A launcher path of 3000 units: the parent's image path must not be cut short, or the
    // child would take the parent role and start instance after instance.
    reset_launcher_state();
    // The directory name alone is 3000 units. Because the parent's image path is read into
    // PARENT_IMAGE_PATH_CAPACITY units, it must arrive whole to match the launcher's own path.
    std::wstring long_path = L"C:\\" + std::wstring(3000, L'd') + L"\\app.exe";
    fake_os().module_file_name = long_path;
    fake_os().files[long_path] = FakeFile{};
    fake_os().files[L"C:\\" + std::wstring(3000, L'd')].is_directory = true;
    fake_os().final_paths[long_path] = L"\\\\?\\" + long_path;
    fake_os().processes[77] = long_path;
    fake_os().environment[L"TARVOS_ONEFILE_PARENT"] = L"77";
    std::vector<wchar_t> image_path(PARENT_IMAGE_PATH_CAPACITY);
    EXPECT_TRUE(check_parent_instance(image_path.data()));
}

// Holds what the last call to recording_run_code received, so a test can check what
// enter_main_module passed on.
struct RunCodeCall {
    // -1 shows that no call has been recorded yet.
    int argc = -1;
    std::vector<std::wstring> argv;
    std::wstring path;
};
RunCodeCall last_run_code;

// Registered in the fake as the main module's run_code export. It copies argc entries of argv and
// the path, then returns -7 so the test can see that the export's result comes back unchanged.
int recording_run_code(int argc, wchar_t** argv, const wchar_t* path) {
    last_run_code.argc = argc;
    last_run_code.argv.assign(argv, argv + argc);
    last_run_code.path = path;
    return -7;
}

// Sets up a child's state: the extraction folder and the main module path it enters, plus the
// system text for error 126, which the load failure message quotes.
void child_with_main_module() {
    reset_launcher_state();
    copy_wide_bounded(extraction_directory, L"C:\\T\\onefile_1", PATH_CAPACITY);
    copy_wide_bounded(main_module_path, L"C:\\T\\onefile_1\\main.dll", PATH_CAPACITY);
    fake_os().system_messages[126] = "The specified module could not be found.\r\n";
}

TEST(MainModuleEntry, RunCodeGetsArgumentsAndPathAndItsResultComesBack) {
    child_with_main_module();
    // Makes run_code the exported name at the main module path, with recording_run_code behind it.
    fake_os().libraries[L"C:\\T\\onefile_1\\main.dll"]["run_code"] = (void*)&recording_run_code;
    wchar_t first[] = L"C:\\x\\app.exe", second[] = L"two words";
    wchar_t* argv[] = {first, second, nullptr};
    EXPECT_EQ(enter_main_module(2, argv), -7);
    EXPECT_EQ(last_run_code.argc, 2);
    EXPECT_EQ(last_run_code.argv, (std::vector<std::wstring>{first, second}));
    EXPECT_EQ(last_run_code.path, L"C:\\T\\onefile_1\\main.dll");
    // What the application loads by name later is looked for in its folder and the system's.
    const std::vector<std::string> want = {"AddDllDirectory C:\\T\\onefile_1", "SetDefaultDllDirectories",
                                           "LoadLibraryExW C:\\T\\onefile_1\\main.dll",
                                           "GetProcAddress run_code"};
    // The order matters: the extraction folder is added and the default search directories set
    // before the module loads, and only then is run_code looked up.
    EXPECT_EQ(fake_os().calls, want);
}

// Both endings exit with code 2. An unloadable library writes the load message with the system
// text to stderr; a loaded library without run_code writes its own message to stdout.
TEST(MainModuleEntry, FailureEndings) {
    child_with_main_module();
    // No library is registered in the fake yet, so the load fails with error 126.
    Outcome not_loaded = run_captured([] { enter_main_module(0, nullptr); });
    EXPECT_EQ(not_loaded.exit_code, 2);
    EXPECT_EQ(not_loaded.out, "");
    EXPECT_EQ(not_loaded.err,
              "Error, load DLL. ([Error 126] The specified module could not be found.)\n");

    // The library now loads but exports only "other", so looking up run_code fails.
    fake_os().libraries[L"C:\\T\\onefile_1\\main.dll"]["other"] = (void*)&recording_run_code;
    Outcome no_entry = run_captured([] { enter_main_module(0, nullptr); });
    EXPECT_EQ(no_entry.exit_code, 2);
    EXPECT_EQ(no_entry.out, "Error, DLL entry point not found.\n");
    EXPECT_EQ(no_entry.err, "");
}

}  // namespace

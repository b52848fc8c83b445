/*
 * Builds the fake machine for cached runs. start_cached_machine copies the fake disk aside, resets
 * the launcher's and the fake's state, puts the disk back, and then lays out the launcher, the
 * user's folders, the payload block and the settings section. cached_run_code is set as the
 * run_code export of libraries loaded from the fake disk. Each call it gets is recorded in
 * last_run_code.
 */
#include "tests/unit/cached_machine.h"

#include <map>

#include "platform/fake/fake_os.h"
#include "tests/unit/run_reset.h"
#include "tests/unit/settings_section.h"

RunCodeCall last_run_code;

static int cached_run_code(int argc, wchar_t** argv, const wchar_t* main_module_path) {
    ++last_run_code.calls;
    last_run_code.argv.assign(argv, argv + argc);
    last_run_code.main_module_path = main_module_path;
    last_run_code.environment.clear();
    // The environments are copied at the call, so a test checks what run_code saw rather than what
    // is left at the end of the run.
    for (auto& variable : fake_os().environment) last_run_code.environment[variable.first] = variable.second;
    last_run_code.runtime_environment.clear();
    for (auto& variable : fake_os().runtime_environment) {
        last_run_code.runtime_environment[variable.first] = variable.second;
    }
    last_run_code.console_handler_registered = fake_os().registered_console_handler != nullptr;
    return 5;
}

void start_cached_machine(const std::wstring& spec, const std::wstring& payload_id,
                          const std::vector<Entry>& entries, const std::wstring& launcher) {
    // The disk is copied before reset_launcher_state and restored after it, so files from an
    // earlier start stay for the next one.
    std::map<std::wstring, FakeFile> disk = fake_os().files;
    reset_launcher_state();
    FakeOs& os = fake_os();
    os.files = disk;
    os.module_file_name = launcher;
    // The launcher's folder is made a directory: for C:\Apps\app.exe, the text up to the last
    // backslash is C:\Apps.
    os.files[launcher.substr(0, launcher.rfind(L'\\'))].is_directory = true;
    os.files[launcher] = FakeFile{};
    for (const wchar_t* folder : {L"C:\\T", L"C:\\Users", L"C:\\Users\\u", L"C:\\Users\\u\\AppData",
                                  L"C:\\Users\\u\\AppData\\Local"}) {
        os.files[folder].is_directory = true;
    }
    os.temp_path = L"C:\\T\\";
    os.has_payload_block = true;
    os.payload_block = payload_block_of(zstd_frame(payload_stream(entries)));
    os.has_settings_section = true;
    os.settings_section = settings_section_of(spec, payload_id);
    os.child_exit_code = 5;
    os.file_library_exports["run_code"] = (void*)&cached_run_code;
    // Cleared last, so calls counts only the run_code calls of this start.
    last_run_code = RunCodeCall();
}

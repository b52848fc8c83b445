#include "tests/unit/cached_machine.h"

#include <map>

#include "platform/fake/fake_os.h"
#include "tests/unit/run_reset.h"
#include "tests/unit/settings_section.h"

void start_cached_machine(const std::wstring& spec, const std::wstring& payload_id,
                          const std::vector<Entry>& entries) {
    const std::wstring launcher = L"C:\\Apps\\app.exe";
    std::map<std::wstring, FakeFile> disk = fake_os().files;
    reset_launcher_state();
    FakeOs& os = fake_os();
    os.files = disk;
    os.module_file_name = launcher;
    os.files[L"C:\\Apps"].is_directory = true;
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
}

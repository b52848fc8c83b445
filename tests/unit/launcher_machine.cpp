/*
 * Prepares the fake machine that the launcher tests share: the launcher's module path and file,
 * its folder, the temporary folder C:\T\, a user profile, and the given arguments.
 */
#include "tests/unit/launcher_machine.h"

#include "platform/fake/fake_os.h"

void arrange_launcher_machine(const std::vector<std::wstring>& arguments) {
    const std::wstring launcher = L"C:\\Apps\\app.exe";
    FakeOs& os = fake_os();
    os.module_file_name = launcher;
    os.files[L"C:\\Apps"].is_directory = true;
    os.files[launcher] = FakeFile{};
    os.files[L"C:\\T"].is_directory = true;
    os.files[L"C:\\Users"].is_directory = true;
    os.files[L"C:\\Users\\u"].is_directory = true;
    os.temp_path = L"C:\\T\\";
    os.arguments = arguments;
    os.command_line_arguments = arguments;
}

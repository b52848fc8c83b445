// Links made and removed from wine's host side.
#include "host_links.h"

#include <windows.h>

namespace {

typedef char*(CDECL* unix_name_function)(const wchar_t*);

unix_name_function unix_name_lookup() {
    return (unix_name_function)(void*)GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                     "wine_get_unix_file_name");
}

std::wstring widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Starts a host program (wine starts one named by a path outside its own programs) and waits
// until `done` says it has done its work: wine gives no exit code for it.
template <typename Condition>
bool run_host_program(const std::wstring& program, const std::wstring& arguments, Condition done) {
    std::wstring command_line = program + L" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information = {};
    if (!CreateProcessW((L"Z:" + program).c_str(), &command_line[0], nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &information)) {
        return false;
    }
    if (information.hProcess != nullptr) CloseHandle(information.hProcess);
    if (information.hThread != nullptr) CloseHandle(information.hThread);
    for (int waited = 0; waited < 200 && !done(); ++waited) Sleep(50);
    return done();
}

}  // namespace

bool host_side_available() { return unix_name_lookup() != nullptr; }

std::string host_path(const std::wstring& path) {
    unix_name_function lookup = unix_name_lookup();
    char* name = lookup != nullptr ? lookup(path.c_str()) : nullptr;
    std::string result = name != nullptr ? name : "";
    if (name != nullptr) HeapFree(GetProcessHeap(), 0, name);
    return result;
}

bool make_host_link(const std::wstring& link, const std::string& target) {
    std::string link_path = host_path(link);
    if (link_path.empty()) return false;
    return run_host_program(L"/bin/ln", L"-s \"" + widened(target) + L"\" \"" + widened(link_path) + L"\"",
                            [&] { return exists(link); });
}

bool make_host_hard_link(const std::wstring& link, const std::wstring& file) {
    std::string link_path = host_path(link), file_path = host_path(file);
    if (link_path.empty() || file_path.empty()) return false;
    return run_host_program(L"/bin/ln", L"\"" + widened(file_path) + L"\" \"" + widened(link_path) + L"\"",
                            [&] { return exists(link); });
}

void remove_with_host_rm(const std::wstring& folder, const std::string& must_contain) {
    std::string path = host_path(folder);
    if (must_contain.empty() || path.find(must_contain) == std::string::npos) return;
    run_host_program(L"/bin/rm", L"-rf \"" + widened(path) + L"\"", [&] { return !exists(folder); });
}

bool make_host_deep_tree(const std::wstring& folder, int levels, int name_length) {
    std::string path = host_path(folder);
    if (path.empty()) return false;
    // One level at a time below a current directory that moves down: no path the host is given
    // is longer than one name, so the tree may go beyond what one path can name. The file
    // "done" at the top says the script got to its end.
    std::string name(name_length, 'n');
    std::string script = "import os; os.chdir('" + path + "'); [(os.mkdir('" + name + "'), os.chdir('" + name +
                         "'), open('own.txt', 'w').write('own')) for _ in range(" + std::to_string(levels) +
                         ")]; os.chdir('" + path + "'); open('done', 'w').close()";
    std::wstring done = folder + L"\\done";
    return run_host_program(L"/usr/bin/python3", L"-c \"" + widened(script) + L"\"", [&] { return exists(done); });
}

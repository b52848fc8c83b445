/*
 * Holds the helpers the end-to-end tests share. Packed executables are found beside the tests and
 * run with their path quoted first on the command line. The example application's printed report
 * is split into a Report, and the temp directory is searched for a launcher's leftover extraction
 * folders. Files another process still holds open are read whole.
 */
#include "tests/e2e/e2e_support.h"

#include <windows.h>
#include <shellapi.h>

#include <sstream>

std::wstring packed(const std::wstring& name) { return beside_tests(L"e2e\\" + name); }

ProcessResult run_packed(const std::wstring& exe, const std::wstring& arguments_text,
                         const std::vector<std::wstring>& extra_environment) {
    // The path is quoted so that a space in it stays inside argv[0]; a space and the arguments
    // follow only when there are any.
    std::wstring command_line = L"\"" + exe + L"\"";
    if (!arguments_text.empty()) command_line += L" " + arguments_text;
    return run_process(exe, command_line, extra_environment, 60000);
}

std::string utf8(const std::wstring& text) {
    // A length of zero makes WideCharToMultiByte fail, so empty text returns at once.
    if (text.empty()) return std::string();
    // Called first without a buffer to get the byte count. The length is passed explicitly, so no
    // terminating NUL is counted.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr,
                                nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &out[0], n, nullptr, nullptr);
    return out;
}

Report parse_report(const std::string& out) {
    Report report;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // getline splits on '\n' only, so the '\r' of each CRLF line is dropped here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto rest = [&](const std::string& prefix) { return line.substr(prefix.size()); };
        // rfind(prefix, 0) == 0 tests whether the line starts with prefix; for example, "argv[1]
        // one" gives "one".
        if (line.rfind("argv[", 0) == 0) {
            report.argv.push_back(line.substr(line.find("] ") + 2));
        } else if (line.rfind("env ", 0) == 0) {
            size_t equals = line.find('=');
            // Split at the first '=': "env A=b=c" gives key "A" and value "b=c".
            report.env[line.substr(4, equals - 4)] = line.substr(equals + 1);
        } else if (line.rfind("crt ", 0) == 0) {
            size_t equals = line.find('=');
            report.crt[line.substr(4, equals - 4)] = line.substr(equals + 1);
        } else if (line.rfind("process ", 0) == 0) {
            report.process = rest("process ");
        } else if (line.rfind("main module ", 0) == 0) {
            report.main_module = rest("main module ");
        } else if (line.rfind("current directory ", 0) == 0) {
            report.current_directory = rest("current directory ");
        } else if (line.rfind("library ", 0) == 0) {
            report.library = rest("library ");
        } else if (line.rfind("data ", 0) == 0) {
            report.data = rest("data ");
        } else if (line.rfind("relative data ", 0) == 0) {
            report.relative_data = rest("relative data ");
        }
    }
    return report;
}

std::wstring temp_directory() {
    wchar_t temp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring path(temp, n);
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

std::vector<std::wstring> leftover_directories(uint32_t process_id) {
    std::vector<std::wstring> found;
    // Matches the default spec's names, for example onefile_1234_* for process 1234.
    std::wstring pattern = temp_directory() + L"\\onefile_" + std::to_wstring(process_id) + L"_*";
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    // When nothing matches, the result is an empty list.
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        found.push_back(temp_directory() + L"\\" + entry.cFileName);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return found;
}

std::string file_text(const std::wstring& path) {
    std::string text;
    // The wide sharing flags let this open a file that a running process still holds open for
    // writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return text;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    CloseHandle(file);
    return text;
}

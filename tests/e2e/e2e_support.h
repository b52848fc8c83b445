// What the end-to-end tests share: where the packed executables are, running one, reading
// what the example application printed, and finding extraction directories left behind.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "process_runner.h"

// Full path of a packed executable in bin/e2e.
std::wstring packed(const std::wstring& name);

// Runs `exe` with `arguments_text` after its quoted path; extra environment entries apply.
ProcessResult run_packed(const std::wstring& exe, const std::wstring& arguments_text,
                         const std::vector<std::wstring>& extra_environment = {});

// The example application's report: "key value" lines, and "env NAME=value" lines.
struct Report {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    // The same variables as the C runtime's getenv in the application sees them.
    std::map<std::string, std::string> crt;
    std::string main_module, current_directory, library, data;
    // A program main module's own line: its data file opened relative to the current folder.
    std::string relative_data;
    // The id of the process in which run_code ran.
    std::string process;
};
Report parse_report(const std::string& out);

// Extraction directories of the launcher process `process_id` still in the temp directory.
std::vector<std::wstring> leftover_directories(uint32_t process_id);

std::string utf8(const std::wstring& text);

// The whole content of a file another process may still be writing; empty when it cannot be read.
std::string file_text(const std::wstring& path);
std::wstring temp_directory();

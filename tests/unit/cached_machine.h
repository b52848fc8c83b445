// A fake machine for cached runs: the launcher (C:\Apps\app.exe unless said) with a settings section, on a
// disk (FakeOs::files) kept from the run before, so that one start can follow another.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/unit/payload_fixture.h"

// Resets the launcher's state and the fake's, keeping the disk; the launcher carries `entries`
// and the settings section with `spec` and `payload_id`; the user's folders (C:\Users\u, its
// local application data) and the temp directory C:\T exist; a main module loaded from the
// fake disk runs cached_run_code, which returns 5. The launcher lies at `launcher`.
void start_cached_machine(const std::wstring& spec, const std::wstring& payload_id,
                          const std::vector<Entry>& entries, const std::wstring& launcher = L"C:\\Apps\\app.exe");

// What the last call of the machine's run_code saw.
struct RunCodeCall {
    int calls = 0;
    std::vector<std::wstring> argv;
    std::wstring main_module_path;
    // The process environment and the C runtime's copy at the call.
    std::map<std::wstring, std::wstring> environment, runtime_environment;
    // The console control handler registered at the call, if any.
    bool console_handler_registered = false;
};
extern RunCodeCall last_run_code;

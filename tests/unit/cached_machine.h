// A fake machine for cached runs: the launcher C:\Apps\app.exe with a settings section, on a
// disk (FakeOs::files) kept from the run before, so that one start can follow another.
#pragma once

#include <string>
#include <vector>

#include "tests/unit/payload_fixture.h"

// Resets the launcher's state and the fake's, keeping the disk; the launcher carries `entries`
// and the settings section with `spec` and `payload_id`; the user's folders (C:\Users\u, its
// local application data) and the temp directory C:\T exist; the child ends with exit code 5.
void start_cached_machine(const std::wstring& spec, const std::wstring& payload_id,
                          const std::vector<Entry>& entries);

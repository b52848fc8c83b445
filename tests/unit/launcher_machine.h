// The fake machine most launcher tests start from: the launcher C:\Apps\app.exe, the temporary
// directory C:\T and the user's profile C:\Users\u.
#pragma once

#include <string>
#include <vector>

// Sets up the fake (FakeOs) with the launcher's module path and file, the folders C:\Apps,
// C:\T, C:\Users and C:\Users\u, C:\T\ as the temporary directory, and `arguments` as both the
// runtime's argument vector and what the command line splits into. The payload and all else
// are the caller's.
void arrange_launcher_machine(const std::vector<std::wstring>& arguments);

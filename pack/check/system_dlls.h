// The libraries every Windows installation provides, which an application folder need not
// carry: API sets ("api-ms-win-*", "ext-ms-*", resolved by the loader itself) and the DLLs that
// ship with Windows in its system folder (system_dlls.inc, one name per line; add to it when a
// library is found missing there that Windows does provide).
#pragma once

#include <string>

namespace pack {

// Whether NAME (a DLL name as an import table spells it, any letter case) is a system library.
bool is_system_dll(const std::string& name);

}  // namespace pack

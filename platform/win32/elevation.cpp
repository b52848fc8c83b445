// Whether the process runs as administrator beside a limited twin, win32 side of the seam.
// ntdll's token calls: every process has ntdll loaded, so asking loads nothing, which keeps a
// start that is not elevated as it was.
#include <windows.h>

#include "platform/os.h"

typedef LONG(NTAPI* open_process_token_function)(HANDLE, ACCESS_MASK, PHANDLE);
typedef LONG(NTAPI* query_token_function)(HANDLE, TOKEN_INFORMATION_CLASS, PVOID, ULONG, PULONG);

bool os_runs_elevated_beside_limited_token(void) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return false;
    open_process_token_function open_token =
        (open_process_token_function)(void*)GetProcAddress(ntdll, "NtOpenProcessToken");
    query_token_function query_token = (query_token_function)(void*)GetProcAddress(ntdll, "NtQueryInformationToken");
    HANDLE token = nullptr;
    if (open_token == nullptr || query_token == nullptr || open_token(GetCurrentProcess(), TOKEN_QUERY, &token) < 0) {
        return false;
    }
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    ULONG size = 0;
    bool full = query_token(token, TokenElevationType, &type, sizeof type, &size) >= 0 && type == TokenElevationTypeFull;
    CloseHandle(token);
    return full;
}

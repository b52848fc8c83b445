#include "tests/windows/user_start.h"

// The limited token as a primary token a process can be started with; null where this process
// does not run beside one. Asked once.
static HANDLE limited_token(void) {
    static bool asked = false;
    static HANDLE primary = nullptr;
    if (asked) return primary;
    asked = true;
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return nullptr;
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    TOKEN_LINKED_TOKEN linked = {};
    if (GetTokenInformation(own, TokenElevationType, &type, sizeof type, &size) && type == TokenElevationTypeFull &&
        GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size)) {
        if (!DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary,
                              &primary)) {
            primary = nullptr;
        }
        CloseHandle(linked.LinkedToken);
    }
    CloseHandle(own);
    return primary;
}

BOOL create_process_as_user_starts(const wchar_t* program, wchar_t* command_line, BOOL inherit_handles, DWORD flags,
                                   void* environment, const wchar_t* directory, STARTUPINFOW* startup,
                                   PROCESS_INFORMATION* information) {
    HANDLE token = limited_token();
    if (token == nullptr) {
        return CreateProcessW(program, command_line, nullptr, nullptr, inherit_handles, flags, environment, directory,
                              startup, information);
    }
    return CreateProcessAsUserW(token, program, command_line, nullptr, nullptr, inherit_handles, flags, environment,
                                directory, startup, information);
}

/*
 * Starts a child with the limited token linked to this process's full one, where there is such a
 * token, else with this process's own token, and narrows what it inherits to the standard handles
 * of its startup info. The token is asked for once and kept for every later start. Each start
 * builds its handle list in a stack buffer, hands it over in an extended copy of the startup info,
 * and deletes it afterwards.
 */
#include "tests/windows/user_start.h"

#include <mutex>

// The limited token as a primary token a process can be started with; null where this process
// does not run beside one. Asked once, whichever thread asks first: the others wait for the
// answer rather than take a null for it.
static HANDLE ask_limited_token(void);
static HANDLE limited_token(void) {
    static std::once_flag asked;
    static HANDLE primary = nullptr;
    std::call_once(asked, [] { primary = ask_limited_token(); });
    return primary;
}

static HANDLE ask_limited_token(void) {
    HANDLE primary = nullptr;
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return nullptr;
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    TOKEN_LINKED_TOKEN linked = {};
    // Only a full token of a split logon has a limited token linked to it. Default or Limited
    // elevation leaves primary null.
    if (GetTokenInformation(own, TokenElevationType, &type, sizeof type, &size) && type == TokenElevationTypeFull &&
        GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size)) {
        // The linked token is made into a primary token, the kind CreateProcessAsUserW needs.
        if (!DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary,
                              &primary)) {
            // Reset so that a failed duplicate falls back to CreateProcessW.
            primary = nullptr;
        }
        CloseHandle(linked.LinkedToken);
    }
    CloseHandle(own);
    return primary;
}

// Whether `handle` is one a process started with inheritance can be given.
static bool inheritable(HANDLE handle) {
    DWORD flags = 0;
    // Null and INVALID_HANDLE_VALUE are rejected before the system is asked about them.
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetHandleInformation(handle, &flags) &&
           (flags & HANDLE_FLAG_INHERIT) != 0;
}

BOOL create_process_as_user_starts(const wchar_t* program, wchar_t* command_line, BOOL inherit_handles, DWORD flags,
                                   void* environment, const wchar_t* directory, STARTUPINFOW* startup,
                                   PROCESS_INFORMATION* information) {
    STARTUPINFOEXW extended = {};
    extended.StartupInfo = *startup;
    // cb must give the extended size, or the attribute list is not read.
    extended.StartupInfo.cb = sizeof extended;
    HANDLE handles[3];
    DWORD count = 0;
    BYTE list_buffer[256];
    if (inherit_handles && (startup->dwFlags & STARTF_USESTDHANDLES) != 0) {
        for (HANDLE handle : {startup->hStdInput, startup->hStdOutput, startup->hStdError}) {
            bool listed = false;
            // Output and error are often one handle. If all three are the same, count ends at 1,
            // so each handle is listed once.
            for (DWORD i = 0; i < count; ++i) listed = listed || handles[i] == handle;
            if (!listed && inheritable(handle)) handles[count++] = handle;
        }
    }
    SIZE_T size = sizeof list_buffer;
    LPPROC_THREAD_ATTRIBUTE_LIST list = (LPPROC_THREAD_ATTRIBUTE_LIST)list_buffer;
    // With count 0 no list is built. If the 256-byte buffer is too small for the list,
    // initialization fails and listed is false.
    bool listed = count > 0 && InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                                            nullptr, nullptr);
    STARTUPINFOW* used = startup;
    // If handles were found but the list could not be built, the start goes on with inheritance as
    // asked, without the narrowing.
    if (listed) {
        extended.lpAttributeList = list;
        used = &extended.StartupInfo;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    } else if (count == 0) {
        // Nothing of this process is to be inherited.
        inherit_handles = FALSE;
    }
    HANDLE token = limited_token();
    BOOL created = token == nullptr ? CreateProcessW(program, command_line, nullptr, nullptr, inherit_handles, flags,
                                                     environment, directory, used, information)
                                    : CreateProcessAsUserW(token, program, command_line, nullptr, nullptr,
                                                           inherit_handles, flags, environment, directory, used,
                                                           information);
    if (listed) DeleteProcThreadAttributeList(list);
    return created;
}

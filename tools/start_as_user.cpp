// start-as-user.exe PROGRAM [ARGUMENTS...]: starts PROGRAM with the rest of its own command line,
// as the user's programs are started, waits for it and ends with its exit code.
//
// A member of Administrators runs most programs with a limited token, and only what is started
// "as administrator" with the full one. Wine starts every program with the full token, beside a
// limited one of the same logon, so that under wine every program looks started as
// administrator: an application packed with --cache then unpacks into a fresh folder at every
// start, as it must for an administrator. Started through this program, it runs with the
// limited token as it would for a user on Windows, and uses its cache. Where this program does
// not run beside a limited token, PROGRAM is started with this program's own token.
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

// The limited token linked to this process's full one, as a token a process can be started
// with; null where there is none.
static HANDLE linked_limited_token(void) {
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return nullptr;
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    TOKEN_LINKED_TOKEN linked = {};
    DWORD size = 0;
    HANDLE primary = nullptr;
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

// The command line after this program's own name, as the system splits the first argument
// (quoted up to the next quote, else up to a space or tab), without the spaces that follow.
static wchar_t* after_own_name(wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line != 0 && *line != L'"') ++line;
        if (*line == L'"') ++line;
    } else {
        while (*line != 0 && *line != L' ' && *line != L'\t') ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

// A console event reaches the program as it reaches this one; this one goes on waiting for the
// program's end. (A handler, not the ignoring of events, which the program would inherit.)
static BOOL WINAPI wait_for_the_program(DWORD) { return TRUE; }

int wmain(void) {
    wchar_t* rest = after_own_name(GetCommandLineW());
    if (*rest == 0) {
        fputs("usage: start-as-user PROGRAM [ARGUMENTS...]\n"
              "Starts PROGRAM with the user's limited token, as a user's programs are started, where this\n"
              "program runs as administrator beside one (wine runs every program so); waits for it and\n"
              "ends with its exit code.\n",
              stderr);
        return 2;
    }
    // CreateProcessAsUserW may write into the command line it is given.
    size_t length = wcslen(rest);
    wchar_t* command_line = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, (length + 1) * sizeof(wchar_t));
    if (command_line == nullptr) {
        fputs("start-as-user: out of memory\n", stderr);
        return 2;
    }
    wmemcpy(command_line, rest, length + 1);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    HANDLE token = linked_limited_token();
    BOOL created = token != nullptr ? CreateProcessAsUserW(token, nullptr, command_line, nullptr, nullptr, TRUE, 0,
                                                           nullptr, nullptr, &startup, &started)
                                    : CreateProcessW(nullptr, command_line, nullptr, nullptr, TRUE, 0, nullptr,
                                                     nullptr, &startup, &started);
    if (!created) {
        DWORD error = GetLastError();
        wchar_t text[512] = L"";
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0x0409, text,
                       512, nullptr);
        size_t end = wcslen(text);
        while (end > 0 && (text[end - 1] == L'\r' || text[end - 1] == L'\n')) text[--end] = 0;
        fwprintf(stderr, L"start-as-user: cannot start %ls: %ls (error %lu)\n", rest, text, error);
        return 127;
    }
    if (token != nullptr) CloseHandle(token);
    CloseHandle(started.hThread);
    SetConsoleCtrlHandler(wait_for_the_program, TRUE);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD exit_code = 1;
    GetExitCodeProcess(started.hProcess, &exit_code);
    CloseHandle(started.hProcess);
    return (int)exit_code;
}

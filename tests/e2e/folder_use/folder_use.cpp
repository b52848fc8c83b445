/*
 * Runs a fixed series of probes on a folder and on loading lib.dll, printing one line per probe to
 * standard output. report_folder_use prints the folder, lists it three ways, opens it, watches it
 * for a new file, enters it and leaves it again, and starts cmd.exe in it. report_library_search
 * loads lib.dll by its bare name and then calls whose through the delay-load import. The probes
 * share no state: each one opens and closes its own handles, and enter_folder restores the current
 * directory it found.
 */
#include "folder_use.h"

#include <windows.h>
#include <io.h>

#include <filesystem>
#include <stdio.h>
#include <string>
#include <system_error>

// From lib.dll, imported through a delay-load table (lib_delay.a).
extern "C" const char* whose(void);

// Callers pass 0 as the error when ok is true, since the error is printed only on failure.
static void print_result(const char* name, bool ok, unsigned long error) {
    if (ok) {
        printf("%s ok\n", name);
    } else {
        printf("%s failed %lu\n", name, error);
    }
    // Each line is flushed at once so that it reaches the pipe or file even if a later probe ends
    // the process, as a failed delay load does.
    fflush(stdout);
}

static std::string utf8(const std::wstring& text) {
    char out[32768];
    // A length of -1 converts the terminating zero too, so n counts it; if the conversion fails,
    // for example when the text does not fit in the 32768 bytes, n is 0 and an empty string is
    // returned.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out, sizeof out, nullptr, nullptr);
    return n > 0 ? std::string(out) : std::string();
}

// The folder's listing holds the folder's own files: at least one name that is not a dot.
static void list_with_find_first_file(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        print_result("list", false, GetLastError());
        return;
    }
    int names = 0;
    do {
        // Only real entries count: a folder holding just app_main.dll gives names 1 and "list ok",
        // and an empty folder gives 0 and "list failed 0".
        if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0) ++names;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    print_result("list", names > 0, 0);
}

static void list_with_runtime(const std::wstring& folder) {
    struct _wfinddata64_t found;
    intptr_t search = _wfindfirst64((folder + L"\\*").c_str(), &found);
    // Success here means only that the first search call returned a handle; no names are counted.
    if (search == -1) {
        print_result("crt list", false, (unsigned long)errno);
        return;
    }
    _findclose(search);
    print_result("crt list", true, 0);
}

static void list_with_filesystem(const std::wstring& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(std::filesystem::path(folder), error);
    int names = 0;
    // increment(error) sets error instead of throwing, which ends the loop, and its value is then
    // printed as the error code.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) ++names;
    print_result("std list", !error && names > 0, (unsigned long)error.value());
}

static void open_folder(const std::wstring& folder) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory rather than a file.
    HANDLE opened = CreateFileW(folder.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    print_result("open", opened != INVALID_HANDLE_VALUE, GetLastError());
    if (opened != INVALID_HANDLE_VALUE) CloseHandle(opened);
}

// A file made in the folder is seen by a watch on it, opened as watching tools open a folder.
static void watch_folder(const std::wstring& folder) {
    HANDLE opened = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        print_result("watch", false, GetLastError());
        return;
    }
    // ReadDirectoryChangesW needs a buffer aligned to at least a DWORD.
    alignas(8) static BYTE changes[4096];
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The read is overlapped, so it returns before the file below is made, and its event is set
    // once that creation is recorded.
    bool watching = ReadDirectoryChangesW(opened, changes, sizeof changes, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME,
                                          nullptr, &overlapped, nullptr) != 0;
    unsigned long error = GetLastError();
    const std::wstring made = folder + L"\\watched.tmp";
    HANDLE file = CreateFileW(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DWORD size = 0;
    bool seen = watching && WaitForSingleObject(overlapped.hEvent, 5000) == WAIT_OBJECT_0 &&
                GetOverlappedResult(opened, &overlapped, &size, FALSE) && size > 0;
    // A watch that started but saw nothing within 5000 ms is reported as WAIT_TIMEOUT rather than
    // the error left by the earlier calls.
    if (watching && !seen) error = WAIT_TIMEOUT;
    // The pending read is cancelled before its handle and event are closed.
    if (!seen) CancelIo(opened);
    DeleteFileW(made.c_str());
    CloseHandle(overlapped.hEvent);
    CloseHandle(opened);
    print_result("watch", seen, error);
}

static void enter_folder(const std::wstring& folder) {
    wchar_t before[32768];
    // The current directory is saved so that it can be restored after the probe.
    GetCurrentDirectoryW(32768, before);
    bool entered = SetCurrentDirectoryW(folder.c_str()) != 0;
    print_result("cd", entered, GetLastError());
    SetCurrentDirectoryW(before);
}

// The command prompt started in the folder prints the folder it started in.
static void start_child_in_folder(const std::wstring& folder) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    CreatePipe(&read_end, &write_end, &inherit, 0);
    // Only the write end is inherited; once the parent closes its copy (below), ReadFile ends with
    // no more data when cmd.exe exits.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION started = {};
    // CreateProcessW may write into the command line, so it must be a writable array, not a
    // literal.
    wchar_t command[] = L"cmd.exe /c cd";
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
    bool ok = CreateProcessW(cmd.c_str(), command, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, folder.c_str(),
                             &startup, &started) != 0;
    unsigned long error = GetLastError();
    CloseHandle(write_end);
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (ok && ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
    CloseHandle(read_end);
    if (!ok) {
        print_result("child folder", false, error);
        return;
    }
    WaitForSingleObject(started.hProcess, 10000);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    // The prompt's own line, and any line the system adds about the folder.
    out.erase(out.find_last_not_of("\r\n") + 1);
    // Line breaks become '|', so output "C:\\x\\r\\nnote\\r\\n" prints as "child folder
    // C:\\x|note" on one line.
    for (char& c : out) {
        if (c == '\r' || c == '\n') c = '|';
    }
    // The comparison is ordinal and ignores case, so "C:\\X" matches "c:\\x" and prints "the
    // folder".
    bool same = CompareStringOrdinal(std::wstring(out.begin(), out.end()).c_str(), -1, folder.c_str(), -1, TRUE) ==
                CSTR_EQUAL;
    printf("child folder %s\n", same ? "the folder" : out.c_str());
    fflush(stdout);
}

void report_folder_use(const wchar_t* folder_text) {
    const std::wstring folder = folder_text;
    printf("folder %s\n", utf8(folder).c_str());
    list_with_find_first_file(folder);
    list_with_runtime(folder);
    list_with_filesystem(folder);
    open_folder(folder);
    watch_folder(folder);
    enter_folder(folder);
    start_child_in_folder(folder);
}

void report_library_search(void) {
    HMODULE library = LoadLibraryW(L"lib.dll");
    if (library == nullptr) {
        print_result("bare lib", false, GetLastError());
    } else {
        typedef const char* (*whose_function)(void);
        // The address is cast through void* to the function type before the call.
        whose_function ask = (whose_function)(void*)GetProcAddress(library, "whose");
        printf("bare lib %s\n", ask != nullptr ? ask() : "<no whose>");
        fflush(stdout);
    }
    // A delay-loaded library that cannot be found ends the process with 0xC06D007E here.
    printf("delay lib %s\n", whose());
    fflush(stdout);
}

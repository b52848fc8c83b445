// Processes, command line, libraries and console control events, win32 side of the seam.
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include "platform/os.h"
#include "platform/win32/shell32.h"

os_handle os_open_process_for_query(uint32_t process_id) {
    return OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id);
}

uint32_t os_get_process_image_path(os_handle process, wchar_t* buffer, uint32_t size) {
    return K32GetModuleFileNameExW(process, nullptr, buffer, size);
}

const wchar_t* os_get_command_line(void) { return GetCommandLineW(); }

typedef LPWSTR*(WINAPI* split_function)(LPCWSTR, int*);

wchar_t** os_command_line_to_argv(const wchar_t* command_line, int* count) {
    split_function split = (split_function)shell32_function("CommandLineToArgvW");
    return split != nullptr ? split(command_line, count) : nullptr;
}

void os_get_standard_handles(os_handle handles[3]) {
    handles[0] = GetStdHandle(STD_INPUT_HANDLE);
    handles[1] = GetStdHandle(STD_OUTPUT_HANDLE);
    handles[2] = GetStdHandle(STD_ERROR_HANDLE);
}

static void fill_startup(STARTUPINFOW* startup, const os_handle standard_handles[3]) {
    ZeroMemory(startup, sizeof *startup);
    // Only the standard handles: show-window and window placement stay the system's.
    startup->dwFlags = STARTF_USESTDHANDLES;
    startup->hStdInput = standard_handles[0];
    startup->hStdOutput = standard_handles[1];
    startup->hStdError = standard_handles[2];
    startup->cb = sizeof *startup;
}

bool os_create_process(const wchar_t* application, wchar_t* command_line,
                       const os_handle standard_handles[3], const wchar_t* directory, os_handle* process) {
    STARTUPINFOW startup;
    fill_startup(&startup, standard_handles);
    PROCESS_INFORMATION information;
    ZeroMemory(&information, sizeof information);
    // CreateProcessW may write into the command line, hence the writable buffer. A null
    // environment and directory give the child this process's current ones.
    if (!CreateProcessW(application, command_line, nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS,
                        nullptr, directory, &startup, &information)) {
        return false;
    }
    CloseHandle(information.hThread);
    *process = information.hProcess;
    return true;
}

// A job that ends what it holds when its last handle closes; null when the system gives none.
static HANDLE job_that_ends_with_this_process(void) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    ZeroMemory(&limits, sizeof limits);
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

bool os_start_program_in_job(const wchar_t* program, wchar_t* command_line,
                             const os_handle standard_handles[3], const wchar_t* directory,
                             os_handle* process) {
    // Kept open for the rest of the process: the system closes it when the process ends, and
    // the job then ends the program. A process starts one program at most.
    HANDLE job = job_that_ends_with_this_process();
    STARTUPINFOW startup;
    fill_startup(&startup, standard_handles);
    PROCESS_INFORMATION information;
    ZeroMemory(&information, sizeof information);
    if (!CreateProcessW(program, command_line, nullptr, nullptr, TRUE,
                        NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED, nullptr, directory, &startup,
                        &information)) {
        return false;
    }
    if (job != nullptr) AssignProcessToJobObject(job, information.hProcess);
    ResumeThread(information.hThread);
    CloseHandle(information.hThread);
    *process = information.hProcess;
    return true;
}

bool os_set_current_directory(const wchar_t* directory) { return SetCurrentDirectoryW(directory) != 0; }

os_handle os_duplicate_handle(os_handle handle) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

uint32_t os_wait_for_process(os_handle process, uint32_t timeout_ms) {
    return WaitForSingleObject(process, timeout_ms);
}

bool os_get_exit_code(os_handle process, uint32_t* exit_code) {
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return false;
    *exit_code = code;
    return true;
}

void os_terminate_process(os_handle process, uint32_t exit_code) {
    TerminateProcess(process, exit_code);
}

void os_sleep(uint32_t milliseconds) { Sleep(milliseconds); }

void os_remove_current_directory_from_library_search(void) { SetDllDirectoryW(L""); }

void os_add_library_directory(const wchar_t* directory) { AddDllDirectory(directory); }

void os_search_libraries_in_added_and_system_directories(void) {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* os_load_library(const wchar_t* path) {
    // 0x0D00: LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
    // LOAD_LIBRARY_SEARCH_SYSTEM32. Not the current directory, not PATH, not beside the
    // launcher.
    return (void*)LoadLibraryExW(path, nullptr,
                                 LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                                     LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* os_get_library_function(void* library, const char* name) {
    return (void*)GetProcAddress((HMODULE)library, name);
}

// The system calls handlers with its own signature; the launcher's handler is kept here.
static os_console_handler console_handler;

static BOOL WINAPI call_console_handler(DWORD event) { return console_handler(event); }

bool os_set_console_control_handler(os_console_handler handler) {
    console_handler = handler;
    return SetConsoleCtrlHandler(call_console_handler, TRUE) != 0;
}

void os_remove_console_control_handler(os_console_handler) {
    SetConsoleCtrlHandler(call_console_handler, FALSE);
}

static void (*background_work)(void);

static DWORD WINAPI run_background_work(LPVOID) {
    background_work();
    return 0;
}

void os_start_detached_copy(const wchar_t* name, const wchar_t* value) {
    static wchar_t program[32768];
    static wchar_t command_line[32770];
    DWORD length = GetModuleFileNameW(nullptr, program, sizeof program / sizeof program[0]);
    if (length == 0 || length >= sizeof program / sizeof program[0] - 1) return;
    command_line[0] = L'"';
    wmemcpy(command_line + 1, program, length);
    command_line[length + 1] = L'"';
    command_line[length + 2] = 0;
    // The copy inherits the environment as it is at its creation; the variable is there for it
    // alone, for the moment of the call.
    SetEnvironmentVariableW(name, value);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION information = {};
    BOOL started = CreateProcessW(program, command_line, nullptr, nullptr, FALSE,
                                  IDLE_PRIORITY_CLASS | DETACHED_PROCESS | CREATE_NO_WINDOW, nullptr, nullptr,
                                  &startup, &information);
    SetEnvironmentVariableW(name, nullptr);
    if (!started) return;
    CloseHandle(information.hThread);
    CloseHandle(information.hProcess);
}

bool os_start_background_work(void (*work)(void)) {
    background_work = work;
    HANDLE thread = CreateThread(nullptr, 0, run_background_work, nullptr, CREATE_SUSPENDED, nullptr);
    if (thread == nullptr) return false;
    // Removals beside the application compete with it for the disk and the processor; the
    // application comes first. The process ends when the main thread's run returns: the
    // runtime's exit ends this thread wherever it is.
    SetThreadPriority(thread, THREAD_PRIORITY_LOWEST);
    ResumeThread(thread);
    CloseHandle(thread);
    return true;
}

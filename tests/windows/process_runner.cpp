#include "process_runner.h"
#include "user_start.h"

#include <windows.h>
#include <shellapi.h>

#include <thread>

static std::wstring temp_file(const wchar_t* prefix) {
    wchar_t directory[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, directory);
    GetTempFileNameW(directory, prefix, 0, path);
    return path;
}

// Reads the whole file, then deletes it. A process the program started may still hold it open
// (one that outlives the program, as some tests arrange): its open shares deletion, so the
// name goes now and the file with the last handle.
static std::string read_and_delete(const std::wstring& path) {
    std::string text;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
        CloseHandle(file);
    }
    DeleteFileW(path.c_str());
    return text;
}

std::wstring beside_tests(const std::wstring& file_name) {
    wchar_t own[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH * 4);
    std::wstring path(own, n);
    return path.substr(0, path.find_last_of(L'\\') + 1) + file_name;
}

// The current environment block with `extra` appended. A block handed to CreateProcessW
// reaches the child as it is, without the length limits of SetEnvironmentVariableW.
static std::wstring environment_block(const std::vector<std::wstring>& extra) {
    std::wstring block;
    wchar_t* current = GetEnvironmentStringsW();
    for (const wchar_t* entry = current; *entry != 0; entry += wcslen(entry) + 1) {
        block.append(entry, wcslen(entry) + 1);
    }
    FreeEnvironmentStringsW(current);
    for (const std::wstring& entry : extra) block.append(entry.c_str(), entry.size() + 1);
    block.push_back(0);
    return block;
}

StartedProcess start_process(const std::wstring& program, const std::wstring& command_line,
                             const std::vector<std::wstring>& extra_environment, bool suspended,
                             bool as_administrator) {
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    StartedProcess started;
    started.out_path = temp_file(L"out");
    started.err_path = temp_file(L"err");
    // Shared for deletion, so that read_and_delete can delete them whoever still holds them.
    started.out = CreateFileW(started.out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              &inheritable, CREATE_ALWAYS, 0, nullptr);
    started.err = CreateFileW(started.err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              &inheritable, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = started.out;
    startup.hStdError = started.err;
    PROCESS_INFORMATION info = {};
    std::wstring writable = command_line;
    std::wstring environment = environment_block(extra_environment);
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | (suspended ? CREATE_SUSPENDED : 0);
    bool created = as_administrator ? CreateProcessW(program.c_str(), &writable[0], nullptr, nullptr, TRUE, flags,
                                                     &environment[0], nullptr, &startup, &info)
                                    : create_process_as_user_starts(program.c_str(), &writable[0], TRUE, flags,
                                                                    &environment[0], nullptr, &startup, &info);
    if (created) {
        if (suspended) {
            started.thread = info.hThread;
        } else {
            CloseHandle(info.hThread);
        }
        started.process = info.hProcess;
        started.process_id = info.dwProcessId;
    }
    return started;
}

void resume_process(StartedProcess& started) {
    if (started.thread == nullptr) return;
    ResumeThread(started.thread);
    CloseHandle(started.thread);
    started.thread = nullptr;
}

// Waits for PROCESS at most TIMEOUT_MS and takes its whole exit code; one that has not ended
// by then is killed (and waited for, so nothing of it is left), and the result stays unfinished.
static void wait_or_kill(HANDLE process, uint32_t timeout_ms, ProcessResult* result) {
    if (WaitForSingleObject(process, timeout_ms) == WAIT_OBJECT_0) {
        result->finished = true;
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        result->exit_code = code;
    } else {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
    }
}

ProcessResult finish_process(StartedProcess& started, uint32_t timeout_ms) {
    ProcessResult result;
    result.process_id = started.process_id;
    if (started.process != nullptr) {
        wait_or_kill(started.process, timeout_ms, &result);
        CloseHandle(started.process);
        started.process = nullptr;
    }
    CloseHandle(started.out);
    CloseHandle(started.err);
    result.out = read_and_delete(started.out_path);
    result.err = read_and_delete(started.err_path);
    return result;
}

ProcessResult run_process(const std::wstring& program, const std::wstring& command_line,
                          const std::vector<std::wstring>& extra_environment,
                          uint32_t timeout_ms) {
    StartedProcess started = start_process(program, command_line, extra_environment);
    return finish_process(started, timeout_ms);
}

// Everything the pipe's read end gives until every write end is closed.
static void drain(HANDLE pipe, std::string* text) {
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) text->append(chunk, got);
}

ProcessResult run_process_piped(const std::wstring& program, const std::wstring& command_line,
                                uint32_t timeout_ms) {
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE out_read, out_write, err_read, err_write;
    CreatePipe(&out_read, &out_write, &inheritable, 0);
    CreatePipe(&err_read, &err_write, &inheritable, 0);
    // Only the write ends go to the program: a read end it inherited would keep the pipe open.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION info = {};
    std::wstring writable = command_line;
    ProcessResult result;
    bool started = create_process_as_user_starts(program.c_str(), &writable[0], TRUE, 0, nullptr, nullptr, &startup,
                                                 &info);
    CloseHandle(out_write);
    CloseHandle(err_write);
    // Both pipes are read at once: a program that fills one while we wait on the other would
    // block for ever.
    std::thread out_reader(drain, out_read, &result.out);
    std::thread err_reader(drain, err_read, &result.err);
    if (started) {
        CloseHandle(info.hThread);
        result.process_id = info.dwProcessId;
        wait_or_kill(info.hProcess, timeout_ms, &result);
        CloseHandle(info.hProcess);
    }
    out_reader.join();
    err_reader.join();
    CloseHandle(out_read);
    CloseHandle(err_read);
    return result;
}

std::string system_text(uint32_t code) {
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_FROM_SYSTEM,
                             nullptr, code, 0x0409, (LPSTR)&text, 0, nullptr);
    std::string result = n > 0 ? std::string(text, n) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!result.empty() && (result.back() == '\r' || result.back() == '\n')) result.pop_back();
    return result;
}

void remove_tree(const std::wstring& path) {
    std::wstring from = path + L'\0';
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    SHFileOperationW(&operation);
}

bool send_console_event(void* process, uint32_t event) {
    // System libraries are mapped at the same address in every process, so the routine's address
    // here is its address there. Newer systems export it from kernelbase, older ones from
    // kernel32.
    FARPROC routine = nullptr;
    for (const wchar_t* library : {L"kernelbase.dll", L"kernel32.dll"}) {
        HMODULE module = GetModuleHandleW(library);
        if (module != nullptr && (routine = GetProcAddress(module, "CtrlRoutine")) != nullptr) break;
    }
    if (routine == nullptr) return false;
    HANDLE thread = CreateRemoteThread((HANDLE)process, nullptr, 0, (LPTHREAD_START_ROUTINE)(void*)routine,
                                       (void*)(uintptr_t)event, 0, nullptr);
    if (thread == nullptr) return false;
    CloseHandle(thread);
    return true;
}

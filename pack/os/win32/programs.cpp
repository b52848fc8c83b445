// The seam's side for other programs on Windows: the user's signing command, started with
// CreateProcessW from a command line quoted argument by argument, watched with a time limit.
#include "pack/os/os.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "pack/os/win32/program_jobs.h"
#include "pack/os/win32/wide_paths.h"
#include "pack/sign/command_words.h"

namespace pack::os {

namespace {

constexpr size_t kOutputKept = 16 * 1024;

// Closes the handles it holds whatever way run_program leaves.
struct Handles {
    std::vector<HANDLE> list;
    HANDLE add(HANDLE h) {
        if (h && h != INVALID_HANDLE_VALUE) list.push_back(h);
        return h;
    }
    ~Handles() {
        for (HANDLE h : list) CloseHandle(h);
    }
};

// Whatever the pipe holds now, without waiting; false once every writer has closed it.
bool drain(HANDLE pipe, std::string* output) {
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available == 0) return true;
        char buffer[4096];
        DWORD n = 0;
        if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &n, nullptr)) return false;
        output->append(buffer, n);
        if (output->size() > 2 * kOutputKept) output->erase(0, output->size() - kOutputKept);
    }
}

}  // namespace

int run_program(const std::vector<std::string>& arguments, int timeout_seconds, ProgramRun* run) {
    // The program's name is read back without the quoting rules of the other arguments: a name
    // holding a quote cannot be written.
    std::string line = sign::windows_command_line(arguments);
    if (line.empty()) return ERROR_INVALID_NAME;
    std::wstring command = wide(line);
    Handles handles;

    // Inheritable ends for the child alone: PROC_THREAD_ATTRIBUTE_HANDLE_LIST hands it exactly
    // these two, so that a program another thread starts at the same time inherits neither
    // (it would hold this pipe open until it ends).
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return static_cast<int>(GetLastError());
    handles.add(read_end);
    handles.add(write_end);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_input = handles.add(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                                OPEN_EXISTING, 0, nullptr));
    if (null_input == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attribute_buffer(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_buffer.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return static_cast<int>(GetLastError());
    HANDLE inherited[2] = {null_input, write_end};
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                   nullptr, nullptr)) {
        int e = static_cast<int>(GetLastError());
        DeleteProcThreadAttributeList(attributes);
        return e;
    }
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_input;
    startup.StartupInfo.hStdOutput = write_end;
    startup.StartupInfo.hStdError = write_end;
    startup.lpAttributeList = attributes;

    // A job of its own, so that a time limit ends whatever the program started too, and so that
    // its processes end with the packer however the packer ends (the job's last handle closes).
    HANDLE job = handles.add(CreateJobObjectW(nullptr, nullptr));
    if (!job) {
        DeleteProcThreadAttributeList(attributes);
        return static_cast<int>(GetLastError());
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    PROCESS_INFORMATION process = {};
    // Started suspended, so that it is in the job before it can start anything.
    BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                  CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                                      EXTENDED_STARTUPINFO_PRESENT,
                                  nullptr, nullptr, &startup.StartupInfo, &process);
    int e = started ? 0 : static_cast<int>(GetLastError());
    DeleteProcThreadAttributeList(attributes);
    if (!started) return e;
    handles.add(process.hProcess);
    handles.add(process.hThread);
    register_program_job(job);
    if (!AssignProcessToJobObject(job, process.hProcess)) {
        // Without the job a time limit could not end what it starts; end it before it runs.
        e = static_cast<int>(GetLastError());
        TerminateProcess(process.hProcess, 1);
        unregister_program_job(job);
        return e;
    }
    ResumeThread(process.hThread);
    // Only the child holds the write end now: the pipe ends when it and what it started close it.
    CloseHandle(write_end);
    handles.list.erase(std::find(handles.list.begin(), handles.list.end(), write_end));

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
    bool open = true, ended = false;
    while (!ended) {
        if (open) open = drain(read_end, &run->output);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        // An anonymous pipe cannot be waited on together with the process: the output is
        // looked at every few milliseconds while the process runs.
        DWORD wait = WaitForSingleObject(process.hProcess, static_cast<DWORD>(left < 5 ? left : 5));
        if (wait == WAIT_OBJECT_0) ended = true;
    }
    if (open) drain(read_end, &run->output);
    if (!ended) {
        TerminateJobObject(job, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        run->timed_out = true;
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run->exited = true;
        run->exit_code = static_cast<int>(code);
    }
    // Closing the job ends whatever the program left running in it.
    unregister_program_job(job);
    if (run->output.size() > kOutputKept) run->output.erase(0, run->output.size() - kOutputKept);
    return 0;
}

}  // namespace pack::os

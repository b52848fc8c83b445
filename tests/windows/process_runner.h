// For Windows-side tests that watch programs from outside: start one with its standard output
// and error captured in files or pipes, wait for it, and get its whole 32-bit exit code; the system's
// own text for an error code; removing what a run left on disk.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct ProcessResult {
    bool finished = false;  // false: still running after the timeout (then killed)
    uint32_t exit_code = 0;
    uint32_t process_id = 0;
    std::string out;
    std::string err;
};

// The full path of `file_name` in the test executable's own folder.
std::wstring beside_tests(const std::wstring& file_name);

// Runs `program` with `command_line` (program name first) and this process's environment plus
// `extra_environment` ("NAME=value" entries), as the user's own programs are started
// (user_start.h); kills it when it has not ended after `timeout_ms`.
ProcessResult run_process(const std::wstring& program, const std::wstring& command_line,
                          const std::vector<std::wstring>& extra_environment = {},
                          uint32_t timeout_ms = 30000);

// The same in two halves, for many programs running at once: start_process starts one with its
// output going to files of its own; finish_process waits for it at most `timeout_ms` (counted
// from the call), kills it when it has not ended, and collects its result. A program that
// could not be started has a null `process` and finishes unfinished with process id 0.
struct StartedProcess {
    void* process = nullptr;  // HANDLE
    void* out = nullptr;      // HANDLE of the standard output file, as the program got it
    void* err = nullptr;      // HANDLE of the standard error file
    uint32_t process_id = 0;
    void* thread = nullptr;  // HANDLE of the first thread of a process started suspended
    std::wstring out_path, err_path;
};
// With `suspended` the program's first thread waits for resume_process: a test learns the
// process id before the program does anything. Programs start as the user's own programs do
// (user_start.h); with `as_administrator`, with this process's own token.
StartedProcess start_process(const std::wstring& program, const std::wstring& command_line,
                             const std::vector<std::wstring>& extra_environment = {}, bool suspended = false,
                             bool as_administrator = false);
void resume_process(StartedProcess& started);
ProcessResult finish_process(StartedProcess& started, uint32_t timeout_ms);

// As run_process, but standard output and error are anonymous pipes that are read while the
// program runs, as a shell's pipeline gives them; standard input is this process's.
ProcessResult run_process_piped(const std::wstring& program, const std::wstring& command_line,
                                uint32_t timeout_ms = 30000);

// Delivers the console control event `event` (CTRL_C_EVENT 0, CTRL_BREAK_EVENT 1,
// CTRL_CLOSE_EVENT 2, ...) to `process` (a HANDLE) as the system does: its console control
// routine, CtrlRoutine, run on a new thread of that process with the event as its argument.
// False when the routine cannot be found or the thread cannot be made.
bool send_console_event(void* process, uint32_t event);

// The system's US English text for `code` without its line end, as the launcher prints it.
std::string system_text(uint32_t code);

// Removes a directory tree.
void remove_tree(const std::wstring& path);

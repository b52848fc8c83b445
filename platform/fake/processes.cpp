// Processes, command line, libraries and console control events, fake side of the seam.
#include <wchar.h>

#include <chrono>
#include <thread>

#include "platform/fake/fake_os.h"
#include "platform/os.h"

// Returned for every started child and every duplicate, whatever was asked, so two children share
// one handle.
const os_handle fake_child_handle = (os_handle)(intptr_t)0x7001;
const os_handle fake_duplicate_handle = (os_handle)(intptr_t)0x7002;

os_handle fake_process_handle(uint32_t process_id) {
    // The id can be taken back by subtraction in os_get_process_image_path: id 42 gives 0x10002A.
    return (os_handle)(intptr_t)(0x100000 + process_id);
}

os_handle os_open_process_for_query(uint32_t process_id) {
    if (fake_os_call("OpenProcess", std::to_string(process_id))) return nullptr;
    // Only ids a test put in FakeOs::processes can be opened; any other gives null.
    if (fake_os().processes.count(process_id) == 0) return nullptr;
    return fake_process_handle(process_id);
}

uint32_t os_get_process_image_path(os_handle process, wchar_t* buffer, uint32_t size) {
    // The id is worked out before the call is logged; a handle from elsewhere gives an id that
    // processes.at rejects by throwing.
    uint32_t process_id = (uint32_t)((intptr_t)process - 0x100000);
    if (fake_os_call("K32GetModuleFileNameExW", std::to_string(size))) return 0;
    const std::wstring& image = fake_os().processes.at(process_id);
    // The system cuts a path that does not fit to the buffer, terminator included.
    size_t length = image.size() < size ? image.size() : size - 1;
    wmemcpy(buffer, image.c_str(), length);
    buffer[length] = 0;
    return (uint32_t)length;
}

const wchar_t* os_get_command_line(void) {
    fake_os_call("GetCommandLineW");
    // Fixed text: the split arguments come from FakeOs::command_line_arguments, never from this
    // string.
    return L"<command line>";
}

// Rebuilt on each os_command_line_to_argv call and pointing into FakeOs's own strings, so the
// vector is usable only while those strings stay as they are and the state is not reset. Static to
// this file, apart from system.cpp's vector of the same name.
static std::vector<wchar_t*> argument_pointers;

wchar_t** os_command_line_to_argv(const wchar_t* command_line, int* count) {
    if (fake_os_call("CommandLineToArgvW")) return nullptr;
    argument_pointers.clear();
    for (std::wstring& argument : fake_os().command_line_arguments) {
        argument_pointers.push_back(&argument[0]);
    }
    // The trailing null ends the vector; `count` leaves it out.
    argument_pointers.push_back(nullptr);
    *count = (int)fake_os().command_line_arguments.size();
    return argument_pointers.data();
}

void os_get_standard_handles(os_handle handles[3]) {
    // A process without standard handles gets the invalid value for each.
    if (fake_os_call("GetStdHandle")) {
        // A failing call gives all three the invalid value together.
        handles[0] = handles[1] = handles[2] = OS_INVALID_HANDLE;
        return;
    }
    // Otherwise three fixed, distinct values, the same on every call.
    handles[0] = (os_handle)(intptr_t)0x11;
    handles[1] = (os_handle)(intptr_t)0x12;
    handles[2] = (os_handle)(intptr_t)0x13;
}

bool os_create_process(const wchar_t* application, wchar_t* command_line,
                       const os_handle standard_handles[3], const wchar_t* directory, os_handle* process) {
    // The directory joins the logged detail only when given, so "app | cmd | in C:\w" and "app |
    // cmd" tell the two cases apart.
    std::string in = directory != nullptr ? " | in " + narrow(directory) : std::string();
    if (fake_os_call("CreateProcessW", narrow(application) + " | " + narrow(command_line) + in)) {
        fake_os().last_error = fake_failure_error("CreateProcessW", 2);
        return false;
    }
    *process = fake_child_handle;
    return true;
}

bool os_start_program_in_job(const wchar_t* program, wchar_t* command_line,
                             const os_handle standard_handles[3], const wchar_t* directory,
                             os_handle* process) {
    std::string in = directory != nullptr ? " | in " + narrow(directory) : std::string();
    if (fake_os_call("CreateProcessW(job)", narrow(program) + " | " + narrow(command_line) + in)) {
        fake_os().last_error = fake_failure_error("CreateProcessW(job)", 2);
        return false;
    }
    *process = fake_child_handle;
    return true;
}

bool os_set_current_directory(const wchar_t* directory) {
    if (fake_os_call("SetCurrentDirectoryW", narrow(directory))) {
        fake_os().last_error = fake_failure_error("SetCurrentDirectoryW", 2);
        return false;
    }
    return true;
}

os_handle os_duplicate_handle(os_handle handle) {
    if (fake_os_call("DuplicateHandle", handle_text(handle))) return nullptr;
    return fake_duplicate_handle;
}

uint32_t os_wait_for_process(os_handle process, uint32_t timeout_ms) {
    if (fake_os_call("WaitForSingleObject",
                     handle_text(process) + " " +
                         (timeout_ms == OS_INFINITE ? std::string("INFINITE")
                                                    : std::to_string(timeout_ms)))) {
        return 0xFFFFFFFFu;  // WAIT_FAILED
    }
    if (timeout_ms == OS_INFINITE) {
        // The during_child_wait hook stays set, so it runs on every infinite wait; the process
        // then counts as ended.
        if (fake_os().during_child_wait) fake_os().during_child_wait();
        return OS_WAIT_OBJECT_0;
    }
    // Timed waits take queued results in order, one per call, and report the end once the queue is
    // empty: a queue holding OS_WAIT_TIMEOUT makes the first timed wait time out and the second
    // succeed.
    if (fake_os().timed_wait_results.empty()) return OS_WAIT_OBJECT_0;
    uint32_t result = fake_os().timed_wait_results.front();
    fake_os().timed_wait_results.erase(fake_os().timed_wait_results.begin());
    return result;
}

bool os_get_exit_code(os_handle process, uint32_t* exit_code) {
    if (fake_os_call("GetExitCodeProcess", handle_text(process))) return false;
    *exit_code = fake_os().child_exit_code;
    return true;
}

void os_terminate_process(os_handle process, uint32_t exit_code) {
    fake_os_call("TerminateProcess", handle_text(process) + " " + std::to_string(exit_code));
}

void os_sleep(uint32_t milliseconds) {
    fake_os_call("Sleep", std::to_string(milliseconds));
    // A thread that sleeps for ever waits for another thread to end the process, as on Windows.
    if (milliseconds == OS_INFINITE) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

void os_remove_current_directory_from_library_search(void) { fake_os_call("SetDllDirectoryW"); }

void os_add_library_directory(const wchar_t* directory) {
    fake_os_call("AddDllDirectory", narrow(directory));
}

void os_search_libraries_in_added_and_system_directories(void) { fake_os_call("SetDefaultDllDirectories"); }

void* os_load_library(const wchar_t* path) {
    // The lookup comes before the call is logged, but a failing call wins over a found library.
    auto found = fake_os().libraries.find(path);
    if (fake_os_call("LoadLibraryExW", narrow(path))) {
        fake_os().last_error = fake_failure_error("LoadLibraryExW", 126);
        return nullptr;
    }
    if (found == fake_os().libraries.end()) {
        auto file = fake_os().files.find(path);
        // A path with no library entry still loads when it names a file in the tree and a test
        // supplied file_library_exports; every such file then shares that one export table.
        if (file != fake_os().files.end() && !file->second.is_directory && !fake_os().file_library_exports.empty()) {
            return &fake_os().file_library_exports;
        }
        fake_os().last_error = 126;  // ERROR_MOD_NOT_FOUND
        return nullptr;
    }
    // The returned value is the address of the library's map of exports, which
    // os_get_library_function reads back.
    return &found->second;
}

void* os_get_library_function(void* library, const char* name) {
    if (fake_os_call("GetProcAddress", name)) return nullptr;
    // Only values from os_load_library may come here: the library is read as a map from names to
    // function pointers.
    auto& exports = *(std::map<std::string, void*>*)library;
    auto found = exports.find(name);
    return found == exports.end() ? nullptr : found->second;
}

bool os_set_console_control_handler(os_console_handler handler) {
    if (fake_os_call("SetConsoleCtrlHandler")) return false;
    // One handler is kept; adding another replaces it, and removing a handler other than the kept
    // one leaves the kept one in place.
    fake_os().registered_console_handler = handler;
    return true;
}

void os_remove_console_control_handler(os_console_handler handler) {
    fake_os_call("SetConsoleCtrlHandler(remove)");
    if (fake_os().registered_console_handler == handler) fake_os().registered_console_handler = nullptr;
}

bool os_start_background_work(void (*work)(void)) {
    if (fake_os_call("CreateThread")) return false;
    // Kept, not run: fake_run_background_work runs it later on the thread that calls it.
    fake_os().background_work = work;
    return true;
}

void os_start_detached_copy(const wchar_t* name, const wchar_t* value) {
    fake_os_call("CreateProcessW(detached)", narrow(name) + "=" + narrow(value));
}

void fake_run_background_work(void) {
    void (*work)(void) = fake_os().background_work;
    // Cleared before running, so work that starts background work again leaves the new work for
    // the next call instead of running it now.
    fake_os().background_work = nullptr;
    if (work != nullptr) work();
}

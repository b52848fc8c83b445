// The tracing layer of launcher_traced: every call the launcher's logic makes through the seam,
// every shell32 lookup and every zstd call, with its start and end on the system clock. The
// win32 sources are compiled with bench/traced_names.h, so their functions are the
// traced_real_os_* that this file passes each call on to; shell32_function and the zstd
// calls are reached through the linker's --wrap.
//
// What is written where: bench/trace_record.h.
#include <zstd.h>

#include "bench/trace_record.h"
#include "bench/traced_names.h"
#include "platform/os.h"

// From here on, os_* are the names the launcher's logic calls.
#include "bench/traced_undefine.h"

// ---- The seam ----------------------------------------------------------------------------------

uint32_t os_get_environment_variable(const wchar_t* name, wchar_t* buffer, uint32_t size) {
    // The span is made before the real call, and its destructor runs after the return value is
    // computed, so start and end enclose the whole call. The destructor also puts back the last
    // error the call left. The first span of a process reads BENCH_TRACE_DIR through
    // GetEnvironmentVariableW directly, not through this function, so that lookup records no span.
    trace_span s("GetEnvironmentVariableW");
    return traced_real_os_get_environment_variable(name, buffer, size);
}
void os_set_environment_variable(const wchar_t* name, const wchar_t* value) {
    // Tracing is decided once per process, so setting BENCH_TRACE_DIR through here after the first
    // span changes nothing about this process's own recording.
    trace_span s("SetEnvironmentVariableW");
    traced_real_os_set_environment_variable(name, value);
}
uint32_t os_get_temp_path(uint32_t size, wchar_t* buffer) {
    trace_span s("GetTempPathW");
    return traced_real_os_get_temp_path(size, buffer);
}
int32_t os_get_folder_path(int csidl, wchar_t* buffer) {
    trace_span s("SHGetFolderPathW");
    return traced_real_os_get_folder_path(csidl, buffer);
}
uint32_t os_get_current_process_id(void) {
    // For a call as short as this one, the recorded time includes part of the span's own clock
    // reads.
    trace_span s("GetCurrentProcessId");
    return traced_real_os_get_current_process_id();
}
int64_t os_get_system_time(void) {
    // Spans read their clock through GetSystemTimePreciseAsFileTime directly, not through
    // os_get_system_time, so reading the clock for a span never records a span itself.
    trace_span s("GetSystemTimeAsFileTime");
    return traced_real_os_get_system_time();
}
uint64_t os_get_tick_count(void) {
    trace_span s("GetTickCount64");
    return traced_real_os_get_tick_count();
}
int64_t os_query_performance_counter(void) {
    trace_span s("QueryPerformanceCounter");
    return traced_real_os_query_performance_counter();
}
int os_argument_count(void) {
    // The first call of the run: marks the entry into launcher_main.
    trace_span s("entry");
    return traced_real_os_argument_count();
}
// No span: the argument vector, freeing a message, last-error reads and abort are passed on
// untimed and leave no trace line.
wchar_t** os_argument_vector(void) { return traced_real_os_argument_vector(); }
uint32_t os_format_system_message(uint32_t code, char** text) {
    trace_span s("FormatMessageA");
    return traced_real_os_format_system_message(code, text);
}
void os_free_system_message(char* text) { traced_real_os_free_system_message(text); }
// Returns the error the previous traced call left, because each span's destructor restores it
// after taking its end time.
uint32_t os_last_error(void) { return traced_real_os_last_error(); }
// A span here could never record: os_abort does not return, so its destructor would not run.
[[noreturn]] void os_abort(void) { traced_real_os_abort(); }
os_handle os_create_file_for_writing(const wchar_t* path) {
    // The CreateFileW labels name what each open is for, so opens for writing, reading, final
    // paths and held directories can be told apart in the trace.
    trace_span s("CreateFileW (write)");
    return traced_real_os_create_file_for_writing(path);
}
bool os_write_file(os_handle file, const void* bytes, uint32_t size) {
    trace_span s("WriteFile");
    return traced_real_os_write_file(file, bytes, size);
}
void os_close_handle(os_handle handle) {
    trace_span s("CloseHandle");
    traced_real_os_close_handle(handle);
}
bool os_create_directory(const wchar_t* path) {
    trace_span s("CreateDirectoryW");
    return traced_real_os_create_directory(path);
}
bool os_payload_block(const uint8_t** start, uint64_t* size) {
    trace_span s("payload section lookup");
    return traced_real_os_payload_block(start, size);
}
uint32_t os_get_module_file_name(wchar_t* buffer, uint32_t size) {
    trace_span s("GetModuleFileNameW");
    return traced_real_os_get_module_file_name(buffer, size);
}
os_handle os_open_for_final_path(const wchar_t* path) {
    trace_span s("CreateFileW (final path)");
    return traced_real_os_open_for_final_path(path);
}
uint32_t os_get_final_path_name(os_handle file, wchar_t* buffer, uint32_t size) {
    trace_span s("GetFinalPathNameByHandleW");
    return traced_real_os_get_final_path_name(file, buffer, size);
}
uint32_t os_get_short_path_name(const wchar_t* path, wchar_t* buffer, uint32_t size) {
    trace_span s("GetShortPathNameW");
    return traced_real_os_get_short_path_name(path, buffer, size);
}
uint32_t os_get_full_path_name(const wchar_t* path, uint32_t size, wchar_t* buffer) {
    trace_span s("GetFullPathNameW");
    return traced_real_os_get_full_path_name(path, size, buffer);
}
uint32_t os_get_file_attributes(const wchar_t* path) {
    trace_span s("GetFileAttributesW");
    return traced_real_os_get_file_attributes(path);
}
bool os_remove_tree_held(os_handle directory, const wchar_t* last) {
    // One span covers the whole removal, however many entries it has. remove_held_tree in
    // cache_siblings.cpp makes one attempt and up to 20 retries, so it can record at most 21 of
    // these spans and 20 Sleep spans.
    trace_span s("tree removal (by handle)");
    return traced_real_os_remove_tree_held(directory, last);
}
os_handle os_open_file_in_directory(os_handle directory, const wchar_t* name) {
    trace_span s("NtOpenFile (in directory)");
    return traced_real_os_open_file_in_directory(directory, name);
}
void os_remove_empty_directory(const wchar_t* path) {
    trace_span s("RemoveDirectoryW");
    traced_real_os_remove_empty_directory(path);
}
void os_start_detached_copy(const wchar_t* name, const wchar_t* value) {
    trace_span s("CreateProcessW (detached copy)");
    traced_real_os_start_detached_copy(name, value);
}
os_handle os_open_process_for_query(uint32_t process_id) {
    trace_span s("OpenProcess");
    return traced_real_os_open_process_for_query(process_id);
}
uint32_t os_get_process_image_path(os_handle process, wchar_t* buffer, uint32_t size) {
    trace_span s("K32GetModuleFileNameExW");
    return traced_real_os_get_process_image_path(process, buffer, size);
}
const wchar_t* os_get_command_line(void) {
    trace_span s("GetCommandLineW");
    return traced_real_os_get_command_line();
}
wchar_t** os_command_line_to_argv(const wchar_t* command_line, int* count) {
    trace_span s("CommandLineToArgvW");
    return traced_real_os_command_line_to_argv(command_line, count);
}
void os_get_standard_handles(os_handle handles[3]) {
    // One span covers all three standard handles together.
    trace_span s("GetStdHandle x3");
    traced_real_os_get_standard_handles(handles);
}
bool os_create_process(const wchar_t* application, wchar_t* command_line,
                       const os_handle standard_handles[3], const wchar_t* directory, os_handle* process) {
    trace_span s("CreateProcessW");
    return traced_real_os_create_process(application, command_line, standard_handles, directory, process);
}
bool os_start_program_in_job(const wchar_t* program, wchar_t* command_line,
                             const os_handle standard_handles[3], const wchar_t* directory,
                             os_handle* process) {
    trace_span s("CreateProcessW (program, job)");
    return traced_real_os_start_program_in_job(program, command_line, standard_handles, directory, process);
}
os_handle os_duplicate_handle(os_handle handle) {
    trace_span s("DuplicateHandle");
    return traced_real_os_duplicate_handle(handle);
}
uint32_t os_wait_for_process(os_handle process, uint32_t timeout_ms) {
    // Whatever time the real call spends waiting falls inside this span.
    trace_span s("WaitForSingleObject");
    return traced_real_os_wait_for_process(process, timeout_ms);
}
bool os_get_exit_code(os_handle process, uint32_t* exit_code) {
    trace_span s("GetExitCodeProcess");
    return traced_real_os_get_exit_code(process, exit_code);
}
void os_terminate_process(os_handle process, uint32_t exit_code) {
    trace_span s("TerminateProcess");
    traced_real_os_terminate_process(process, exit_code);
}
void os_sleep(uint32_t milliseconds) {
    // Each pause of a retry loop shows as its own span. remove_if_dead in cache_siblings.cpp adds
    // one for each 100 ms it waits for a holder.
    trace_span s("Sleep");
    traced_real_os_sleep(milliseconds);
}
void os_remove_current_directory_from_library_search(void) {
    trace_span s("SetDllDirectoryW");
    traced_real_os_remove_current_directory_from_library_search();
}
void os_add_library_directory(const wchar_t* directory) {
    trace_span s("AddDllDirectory");
    traced_real_os_add_library_directory(directory);
}
void os_search_libraries_in_added_and_system_directories(void) {
    trace_span s("SetDefaultDllDirectories");
    traced_real_os_search_libraries_in_added_and_system_directories();
}
void* os_load_library(const wchar_t* path) {
    // Recorded under the main-module label whatever `path` is, so every load through here shares
    // one name.
    trace_span s("LoadLibraryExW (main module)");
    return traced_real_os_load_library(path);
}
void* os_get_library_function(void* library, const char* name) {
    // Every lookup gets the run_code label, whatever `name` asks for.
    trace_span s("GetProcAddress (run_code)");
    return traced_real_os_get_library_function(library, name);
}
bool os_set_console_control_handler(os_console_handler handler) {
    trace_span s("SetConsoleCtrlHandler");
    return traced_real_os_set_console_control_handler(handler);
}

// ---- shell32 and zstd, through the linker's --wrap ---------------------------------------------

// shell32_function(const char*), by its C++ symbol: the first call loads shell32.dll.
extern "C" void* __real__Z16shell32_functionPKc(const char* name);
// extern "C" keeps these names exactly as written, so the linker's __wrap_ and __real_ prefixes
// match the mangled C++ symbol of shell32_function.
extern "C" void* __wrap__Z16shell32_functionPKc(const char* name) {
    trace_span s("shell32 load and lookup");
    return __real__Z16shell32_functionPKc(name);
}

extern "C" ZSTD_DCtx* __real_ZSTD_createDCtx(void);
// The three zstd wrappers work alike: the launcher's calls to ZSTD_ functions come here, and the
// __real_ name reaches the library's own function.
extern "C" ZSTD_DCtx* __wrap_ZSTD_createDCtx(void) {
    trace_span s("ZSTD_createDCtx");
    return __real_ZSTD_createDCtx();
}
extern "C" size_t __real_ZSTD_freeDCtx(ZSTD_DCtx* context);
extern "C" size_t __wrap_ZSTD_freeDCtx(ZSTD_DCtx* context) {
    trace_span s("ZSTD_freeDCtx");
    return __real_ZSTD_freeDCtx(context);
}
extern "C" size_t __real_ZSTD_decompressStream(ZSTD_DCtx* context, ZSTD_outBuffer* output,
                                               ZSTD_inBuffer* input);
extern "C" size_t __wrap_ZSTD_decompressStream(ZSTD_DCtx* context, ZSTD_outBuffer* output,
                                               ZSTD_inBuffer* input) {
    // One span per call. Unpacking a large payload issues many of them, and together with every
    // other span they count toward the TRACE_CAPACITY of 1,048,576, past which spans are dropped.
    trace_span s("ZSTD_decompressStream");
    return __real_ZSTD_decompressStream(context, output, input);
}

// ---- A cached run's directory and listings -------------------------------------------------

os_handle os_open_file_for_reading(const wchar_t* path) {
    trace_span s("CreateFileW (read)");
    return traced_real_os_open_file_for_reading(path);
}
os_handle os_open_file_in_directory_for_update(os_handle directory, const wchar_t* name) {
    trace_span s("NtOpenFile (in directory, update)");
    return traced_real_os_open_file_in_directory_for_update(directory, name);
}
os_handle os_create_file_in_directory(os_handle directory, const wchar_t* name) {
    trace_span s("NtCreateFile (in directory)");
    return traced_real_os_create_file_in_directory(directory, name);
}
os_handle os_create_directory_held(const wchar_t* path) {
    trace_span s("NtCreateFile (directory, held)");
    return traced_real_os_create_directory_held(path);
}
bool os_get_open_file_size(os_handle file, uint64_t* size) {
    trace_span s("GetFileSizeEx");
    return traced_real_os_get_open_file_size(file, size);
}
bool os_read_file(os_handle file, void* bytes, uint32_t size, uint32_t* read) {
    // Each os_read_file call is a span. read_whole_chunk may take several per chunk, and
    // file_matches adds a one-byte read for each compared file to confirm its end.
    trace_span s("ReadFile");
    return traced_real_os_read_file(file, bytes, size, read);
}
bool os_get_file_size_and_attributes(const wchar_t* path, uint64_t* size, uint32_t* attributes) {
    trace_span s("GetFileAttributesExW");
    return traced_real_os_get_file_size_and_attributes(path, size, attributes);
}
bool os_create_private_directory(const wchar_t* path) {
    trace_span s("CreateDirectoryW (private)");
    return traced_real_os_create_private_directory(path);
}
os_handle os_open_directory_held(const wchar_t* path, bool for_deletion) {
    // Both labels are string literals, as trace_span needs names that outlive the process. The
    // label tells a directory held for deletion, as remove_if_dead and remove_by_engine ask, from
    // one held otherwise.
    trace_span s(for_deletion ? "CreateFileW (held, delete)" : "CreateFileW (held)");
    return traced_real_os_open_directory_held(path, for_deletion);
}
void os_let_child_processes_inherit(os_handle handle) {
    trace_span s("SetHandleInformation(inherit)");
    traced_real_os_let_child_processes_inherit(handle);
}
bool os_get_file_identity(os_handle file, os_file_identity* identity) {
    trace_span s("GetFileInformationByHandle");
    return traced_real_os_get_file_identity(file, identity);
}
int os_directory_privacy(os_handle directory) {
    trace_span s("GetSecurityInfo (owner, DACL)");
    return traced_real_os_directory_privacy(directory);
}
bool os_rename_held(os_handle directory, const wchar_t* to) {
    trace_span s("SetFileInformationByHandle (rename)");
    return traced_real_os_rename_held(directory, to);
}
void os_share_environment_variable(const wchar_t* name, const wchar_t* value) {
    trace_span s("_wputenv");
    traced_real_os_share_environment_variable(name, value);
}
bool os_start_background_work(void (*work)(void)) {
    // The span ends when the real call returns, so work still running after that is outside it.
    // Calls the work makes through this file record spans of their own.
    trace_span s("CreateThread");
    return traced_real_os_start_background_work(work);
}
os_handle os_find_first_file(const wchar_t* pattern, os_found_file* found) {
    // When this finds an entry, a listing of N entries in remove_dead_siblings records one
    // FindFirstFileExW span, N FindNextFileW spans (the last one finds nothing) and one FindClose.
    // Three entries give five spans.
    trace_span s("FindFirstFileExW");
    return traced_real_os_find_first_file(pattern, found);
}
bool os_find_next_file(os_handle search, os_found_file* found) {
    trace_span s("FindNextFileW");
    return traced_real_os_find_next_file(search, found);
}
void os_find_close(os_handle search) {
    trace_span s("FindClose");
    traced_real_os_find_close(search);
}

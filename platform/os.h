// The seam between the launcher's logic and the operating system. Only declarations live here:
// platform/win32/ implements them with the real calls, platform/fake/ with an in-memory double
// for native tests. The build links exactly one of them. No <windows.h> here: wide text is
// wchar_t (UTF-16 on Windows), DWORD is uint32_t, HRESULT is int32_t.
#pragma once

#include <stdint.h>
#include <wchar.h>

// ---- Environment ---------------------------------------------------------------------------

// The value of variable `name` copied into `buffer` of `size` units. Returns the value's length
// without terminator when it fits; the size needed, terminator included, when it does not; 0
// when the variable is absent or empty. (GetEnvironmentVariableW.)
uint32_t os_get_environment_variable(const wchar_t* name, wchar_t* buffer, uint32_t size);

// Sets `name` to `value` in the process environment, or removes it when `value` is null.
// Failures go unnoticed by design: nothing the launcher does depends on them.
void os_set_environment_variable(const wchar_t* name, const wchar_t* value);

// ---- Folders -------------------------------------------------------------------------------

// The user's temporary directory, with its trailing backslash, written to `buffer` of `size`
// units. Returns the length without terminator on success; the size needed, terminator
// included, when it does not fit (the buffer's content is then undefined); 0 on failure.
// (GetTempPathW.)
uint32_t os_get_temp_path(uint32_t size, wchar_t* buffer);

// Room a known-folder query needs: the platform's MAX_PATH.
enum { OS_FOLDER_PATH_CAPACITY = 260 };

// The current path of the known folder `csidl` (CSIDL_PROFILE 40, CSIDL_LOCAL_APPDATA 28)
// written to `buffer`, which holds OS_FOLDER_PATH_CAPACITY units. Returns the HRESULT: 0 (S_OK)
// on success, anything else (S_FALSE included) when there is no path. (SHGetFolderPathW.)
int32_t os_get_folder_path(int csidl, wchar_t* buffer);

// ---- Process, time, counters ---------------------------------------------------------------

uint32_t os_get_current_process_id(void);

// System time as one signed count of 100-nanosecond intervals since 1601-01-01 UTC.
int64_t os_get_system_time(void);

// A high-resolution counter, used only as a source of varying bits.
int64_t os_query_performance_counter(void);

// The argument vector the runtime parsed from the command line (__argc, __wargv). The count is
// 0 and the vector may be null when the runtime had none.
int os_argument_count(void);
wchar_t** os_argument_vector(void);

// ---- Errors and ending the process ---------------------------------------------------------

// The system's own narrow text for error `code` in US English, allocated by the system.
// Returns its length in characters and stores the text in *text; returns 0 and stores null
// when the system has no text. The text is released with os_free_system_message.
// (FormatMessageA with FORMAT_MESSAGE_ALLOCATE_BUFFER.)
uint32_t os_format_system_message(uint32_t code, char** text);
void os_free_system_message(char* text);

// The calling thread's last system error code. (GetLastError.)
uint32_t os_last_error(void);

// Ends the process the way the C runtime's abort does with its message switched off: no text,
// no dialog, no exit handlers, no flushing. On Windows a fast-fail report where the system
// offers one (status 0xC0000409), otherwise exit code 3.
[[noreturn]] void os_abort(void);

// ---- Files and directories -----------------------------------------------------------------

// An open file or process; matches HANDLE.
typedef void* os_handle;
#define OS_INVALID_HANDLE ((os_handle)(intptr_t)-1)

// Creates or truncates `path` for writing, shared for writing only. OS_INVALID_HANDLE on
// failure, with the reason in os_last_error. (CreateFileW, GENERIC_WRITE, FILE_SHARE_WRITE,
// CREATE_ALWAYS.)
os_handle os_create_file_for_writing(const wchar_t* path);

// Writes `size` bytes synchronously; false on failure, with the reason in os_last_error.
bool os_write_file(os_handle file, const void* bytes, uint32_t size);

void os_close_handle(os_handle handle);

// Creates one directory. False on failure, with the reason in os_last_error (183,
// ERROR_ALREADY_EXISTS, when it is there already). (CreateDirectoryW.)
bool os_create_directory(const wchar_t* path);

enum { OS_ERROR_ALREADY_EXISTS = 183 };

// ---- The payload block ---------------------------------------------------------------------

// The payload block that the packer put into this executable: its first byte and its length,
// taken from the image's own ".tvpay" section header. False when the image has no such section.
bool os_payload_block(const uint8_t** start, uint64_t* size);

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

// Sets `name` to `value` both in the process environment and in the copy that the C runtime
// took at its start, which the launcher shares with every library built against the same
// runtime: their getenv and _wgetenv see the value. Failures go unnoticed. (_wputenv.)
void os_share_environment_variable(const wchar_t* name, const wchar_t* value);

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

// Milliseconds since the system started, sleep and hibernation included. (GetTickCount64.)
uint64_t os_get_tick_count(void);

// The number the system counts its starts with, which does not depend on the clock: true with
// it in *id where the system keeps one, false where it does not (wine). (RegGetValueW of
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Memory Management\PrefetchParameters
// BootId, advapi32 loaded at the first call.)
bool os_get_boot_id(uint64_t* id);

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

// ---- A failure the user can see -------------------------------------------------------------

enum { OS_STANDARD_OUTPUT = 1, OS_STANDARD_ERROR = 2 };

// Whether what the C runtime writes to standard output (OS_STANDARD_OUTPUT) or standard error
// (OS_STANDARD_ERROR) reaches anything: false when the process has no such handle, as a GUI
// program started from Explorer has none, or one the runtime does not take as open.
// (GetStdHandle, then GetFileType looked up at run time: null, INVALID_HANDLE_VALUE or
// FILE_TYPE_UNKNOWN with an error, the runtime's own test, go nowhere.)
bool os_standard_stream_reaches_anything(int stream);

// Shows `text` in a message box with an error icon, captioned with the executable's file name,
// and returns when the user closes it. Loads user32 only now, so that an executable that never
// shows one neither imports nor loads it. Nothing is examined: a box that cannot be shown is
// not shown, nor one on a window station nobody sees (a service's, a task's that runs whether
// the user is logged on or not: GetProcessWindowStation, GetUserObjectInformationW UOI_FLAGS
// without WSF_VISIBLE). (LoadLibraryExW of user32.dll from the system directory, GetProcAddress of
// MessageBoxW, GetModuleFileNameW for the caption.)
void os_show_failure_dialog(const wchar_t* text);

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

// ---- A cached run's directory -------------------------------------------------------------

// Opens an existing file for reading, shared for reading only. OS_INVALID_HANDLE when it cannot
// be opened, with the reason in os_last_error. (CreateFileW, GENERIC_READ, FILE_SHARE_READ,
// OPEN_EXISTING.)
os_handle os_open_file_for_reading(const wchar_t* path);

// The size of an open file; false on failure. (GetFileSizeEx.)
bool os_get_open_file_size(os_handle file, uint64_t* size);

// Reads up to `size` bytes into `bytes`, storing the count read in *read (0 at the end of the
// file); false on failure. (ReadFile, synchronous.)
bool os_read_file(os_handle file, void* bytes, uint32_t size, uint32_t* read);

// Reads up to `size` bytes from `offset` of an open file into `bytes`, storing the count read in
// *read (0 past the end); false on failure. (ReadFile with an OVERLAPPED offset.)
bool os_read_file_at(os_handle file, uint64_t offset, void* bytes, uint32_t size, uint32_t* read);

// The system's own library folder, without a trailing backslash, into `buffer` of `size` units.
// Returns the length written; 0 on failure or when it does not fit. (GetSystemDirectoryW.)
uint32_t os_get_system_directory(wchar_t* buffer, uint32_t size);

// The attributes and size of a file or directory, from one query of its metadata, nothing
// opened or read. False when it does not exist or cannot be asked about. (GetFileAttributesExW,
// GetFileExInfoStandard.)
bool os_get_file_size_and_attributes(const wchar_t* path, uint64_t* size, uint32_t* attributes);

// Creates one directory that only the current user may use: owned by the user, with an access
// list of one entry granting the user everything, inherited by what is made inside, and not
// inheriting from its parent. False on failure, with the reason in os_last_error.
// (CreateDirectoryW with a security descriptor: owner the token's user, protected DACL.)
bool os_create_private_directory(const wchar_t* path);

// Whether this process runs as administrator beside a limited token of the same logon: a
// member of Administrators started "as administrator" (or by an installer that runs so), while
// the same user's other programs run limited, at a lower level, and can change every folder of
// the user's. False when the token is not split (no such twin) or cannot be asked.
// (NtOpenProcessToken, NtQueryInformationToken TokenElevationType == TokenElevationTypeFull.)
bool os_runs_elevated_beside_limited_token(void);

// Creates one directory that only administrators may use and holds it, in one call: owned by
// the Administrators group, with an access list of one entry granting that group everything,
// inherited by what is made inside, and not inheriting from its parent. A limited token of the
// same user holds that group only for denying, so its programs can neither read nor change what
// lies inside; and since the directory is held from its creation, as os_open_directory_held
// holds it plainly, nobody can put another in its place between the two. Fails with
// OS_ERROR_ALREADY_EXISTS when something is there. OS_INVALID_HANDLE on failure, with the reason
// in os_last_error. (NtCreateFile FILE_CREATE, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT,
// with a security descriptor; some systems, wine among them, keep no access lists and give the
// directory their own.)
os_handle os_create_administrators_directory_held(const wchar_t* path);

// Creates one directory and holds it, in one call, as os_open_directory_held holds plainly: the
// handle is the directory made, and nobody can put another in its place between the creation
// and the hold. The directory gets what its parent passes on, as CreateDirectoryW's does. Fails
// with OS_ERROR_ALREADY_EXISTS when something is there. OS_INVALID_HANDLE on failure, with the
// reason in os_last_error. (NtCreateFile FILE_CREATE, FILE_DIRECTORY_FILE |
// FILE_OPEN_REPARSE_POINT, no security descriptor.)
os_handle os_create_directory_held(const wchar_t* path);

// Opens the directory `path` itself, never what a link standing there points to, for asking
// about its attributes, identity and security. Shared for reading and writing but not for
// deletion: while the handle is open nobody can rename, replace or remove the directory (their
// open for deletion fails with a sharing violation, 32), and no other open for deletion
// succeeds. With `for_deletion` the handle can also rename the directory (os_rename_held), and
// the open itself fails with a sharing violation while another process holds the directory.
// Some systems (wine) open what a link points to all the same: a caller that must tell a link
// asks the name's attributes too. OS_INVALID_HANDLE on failure, with the reason in
// os_last_error. (CreateFileW, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL
// [| DELETE], FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS |
// FILE_FLAG_OPEN_REPARSE_POINT.)
os_handle os_open_directory_held(const wchar_t* path, bool for_deletion);

enum { OS_ERROR_SHARING_VIOLATION = 32 };

// Lets the processes this one starts, and those they start the same way, inherit `handle`: they
// hold what it holds for as long as they run. The result is not examined.
// (SetHandleInformation HANDLE_FLAG_INHERIT.)
void os_let_child_processes_inherit(os_handle handle);

// What an open file or directory is: its attributes, and the volume and index that tell it
// from every other file.
struct os_file_identity {
    uint32_t attributes;
    uint32_t volume;
    uint64_t index;
};

// The identity of an open file or directory; false on failure. (GetFileInformationByHandle.)
bool os_get_file_identity(os_handle file, os_file_identity* identity);

// Renames the directory open on `directory` (opened for deletion) to `to` on the same volume;
// fails when `to` exists. The handle stays open on the renamed directory. False on failure,
// with the reason in os_last_error. (SetFileInformationByHandle, FileRenameInfo, no replace.)
bool os_rename_held(os_handle directory, const wchar_t* to);

// Who may change the open directory `directory`.
enum os_privacy {
    // Owned by the current user, SYSTEM or the Administrators group, and its access list grants
    // write access to nobody else.
    OS_PRIVATE = 0,
    // Another account owns it, or its owner or access list cannot be read.
    OS_NOT_OURS = 1,
    // Its access list lets another account write, or it has no access list at all.
    OS_WRITABLE_BY_OTHERS = 2,
    // Its volume keeps no access lists (FAT32, exFAT): every local account may change it.
    OS_NO_ACCESS_LISTS = 3,
};
// (GetVolumeInformationByHandleW FILE_PERSISTENT_ACLS, GetSecurityInfo OWNER and DACL, against
// the token's user.)
int os_directory_privacy(os_handle directory);

// ---- Listing a directory -------------------------------------------------------------------

// Room for one listed name: the platform's MAX_PATH, the length of a name in a listing.
enum { OS_FOUND_NAME_CAPACITY = 260 };

// One name of a directory listing, as the listing itself reports it: nothing is opened or read.
// `name` is the last component alone; `size` is 0 for a directory; `write_time` counts
// 100-nanosecond intervals since 1601-01-01 UTC.
struct os_found_file {
    wchar_t name[OS_FOUND_NAME_CAPACITY];
    uint32_t attributes;
    uint64_t size;
    int64_t write_time;
};

#define OS_FILE_ATTRIBUTE_REPARSE_POINT 0x400u

// Starts listing the names that match `pattern` (a directory, a backslash, then a name that may
// hold * and ?) and stores the first in *found. Returns the search, which os_find_close ends;
// OS_INVALID_HANDLE when nothing matches (2, ERROR_FILE_NOT_FOUND) or the directory cannot be
// listed, with the reason in os_last_error. A "*" in a folder other than a drive's root lists
// "." and ".." too. The system may also match a pattern against a name's short form, so a
// caller checks each long name itself. (FindFirstFileExW, FindExInfoStandard,
// FindExSearchNameMatch, no flags: every system the launcher runs on has them.)
os_handle os_find_first_file(const wchar_t* pattern, os_found_file* found);

// The next name of the search into *found; false at the end (18, ERROR_NO_MORE_FILES) or on
// failure, with the reason in os_last_error. (FindNextFileW.)
bool os_find_next_file(os_handle search, os_found_file* found);

// Ends a search; the result is not examined. (FindClose.)
void os_find_close(os_handle search);

// ---- The payload block ---------------------------------------------------------------------

// The payload block that the packer put into this executable: its first byte and its length,
// taken from the image's own ".tvpay" section header. False when the image has no such section.
bool os_payload_block(const uint8_t** start, uint64_t* size);

// The launcher settings the packer stored in this executable (the directory spec): the first
// byte and the length of the image's own ".tvcfg" section. False when the image has none, as
// every executable built without settings. Makes no system call: an executable without
// settings runs exactly the calls it ran before settings existed.
bool os_settings_section(const uint8_t** start, uint64_t* size);

// ---- Paths ---------------------------------------------------------------------------------

// The full path of the running executable file. Returns its length; `size` when the path was
// cut short; 0 on failure. (GetModuleFileNameW with no module.)
uint32_t os_get_module_file_name(wchar_t* buffer, uint32_t size);

// Opens an existing file or directory with no access rights, only to ask for its final path.
// OS_INVALID_HANDLE when it cannot be opened. (CreateFileW, access 0, sharing 7, OPEN_EXISTING,
// FILE_ATTRIBUTE_NORMAL.)
os_handle os_open_for_final_path(const wchar_t* path);

// The final path of an open file, normalised, with a DOS volume name, into `buffer` of `size`
// units. Returns the length written, the size needed when it does not fit, or 0 on failure or
// when the system lacks the call. (GetFinalPathNameByHandleW, looked up at run time.)
uint32_t os_get_final_path_name(os_handle file, wchar_t* buffer, uint32_t size);

// The short form of `path`. With no buffer and size 0: the size needed, terminator included;
// otherwise the length written. 0 on failure. (GetShortPathNameW.)
uint32_t os_get_short_path_name(const wchar_t* path, wchar_t* buffer, uint32_t size);

// The absolute form of `path`. Returns its length, the size needed when it does not fit, or 0
// on failure. (GetFullPathNameW.)
uint32_t os_get_full_path_name(const wchar_t* path, uint32_t size, wchar_t* buffer);

// The attributes of a file or directory, or OS_INVALID_FILE_ATTRIBUTES. (GetFileAttributesW.)
uint32_t os_get_file_attributes(const wchar_t* path);
#define OS_INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define OS_FILE_ATTRIBUTE_DIRECTORY 0x10u

// Removes the directory open on `directory` (a handle of os_open_directory_held opened for
// deletion, which the caller has checked to be a directory it made) with everything in it,
// through handles only: each directory is listed on its own handle, each entry is opened
// relative to it without following a link, checked on the handle it opened to be what the
// listing named, and deleted through that handle. A link goes as a link, whatever it leads to;
// an entry that changed between the listing and its open stays, as does what cannot be
// deleted (a file open elsewhere), and the folders that hold them. No path is built, so no
// length limit applies. The file `last` at the directory's top (null: none) goes after
// everything else: a removal cut short leaves it, and with it what marks the directory as one a
// start made. True when nothing is left: the directory itself goes at once or when its last
// handle closes. Two threads may remove at once; the second waits for the first.
// (GetFileInformationByHandleEx FileIdBothDirectoryInfo, NtOpenFile relative to the folder's
// handle with FILE_OPEN_REPARSE_POINT, GetFileInformationByHandleEx FileAttributeTagInfo and NtQueryInformationFile FileInternalInformation, SetFileInformationByHandle
// FileDispositionInfoEx with POSIX semantics, else FileDispositionInfo.)
bool os_remove_tree_held(os_handle directory, const wchar_t* last);

// Removes the empty directory `path`; fails when anything is in it. A link standing at `path`
// goes as a link. The result is not examined: it takes back a directory the caller has just
// made and could not hold. (RemoveDirectoryW.)
void os_remove_empty_directory(const wchar_t* path);

// Opens the file `name` (one component) inside the directory open on `directory`, for reading,
// shared for reading only, never through a link standing at that name and never a directory.
// OS_INVALID_HANDLE when it cannot be opened, with the reason in os_last_error. (NtOpenFile
// relative to the directory's handle, FILE_OPEN_REPARSE_POINT.)
os_handle os_open_file_in_directory(os_handle directory, const wchar_t* name);

// Creates the file `name` (one component) new inside the directory open on `directory`, for
// writing, shared for reading; fails when anything stands at that name. OS_INVALID_HANDLE on
// failure, with the reason in os_last_error. (NtCreateFile relative to the directory's handle,
// FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT.)
os_handle os_create_file_in_directory(os_handle directory, const wchar_t* name);

// Opens the existing file `name` (one component) inside the directory open on `directory` for
// writing from its start, keeping its content and size, shared for reading; never through a link
// standing at that name, never a directory, and never a file with more than one name (a hard
// link: writing would change the file under its other name too). OS_INVALID_HANDLE when it
// cannot be opened or is refused, with the reason in os_last_error (5, access denied, for a
// refused one). (NtOpenFile relative to the directory's handle, FILE_OPEN_REPARSE_POINT |
// FILE_NON_DIRECTORY_FILE, then FileAttributeTagInfo and FileStandardInfo NumberOfLinks.)
os_handle os_open_file_in_directory_for_update(os_handle directory, const wchar_t* name);

// ---- Processes -----------------------------------------------------------------------------

// Opens process `process_id` for querying its image path; null when it cannot.
// (OpenProcess, PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, not inheritable.)
os_handle os_open_process_for_query(uint32_t process_id);

// The path of the executable that `process` runs, into `buffer` of `size` units. Returns the
// length written; 0 on failure. (K32GetModuleFileNameExW with no module.)
uint32_t os_get_process_image_path(os_handle process, wchar_t* buffer, uint32_t size);

// The process's command line as the system holds it, and the platform's splitting of it. The
// vector belongs to the platform; null when splitting fails. (GetCommandLineW,
// CommandLineToArgvW.)
const wchar_t* os_get_command_line(void);
wchar_t** os_command_line_to_argv(const wchar_t* command_line, int* count);

// The standard input, output and error handles as they are, null or invalid included.
void os_get_standard_handles(os_handle handles[3]);

// Starts `application` with a writable `command_line`, inheriting handles and environment,
// with `standard_handles` as its standard handles and `directory` as its current directory
// (null: this process's). On success closes the thread handle and returns true with the
// process handle; on failure false, with the reason in os_last_error. (CreateProcessW,
// NORMAL_PRIORITY_CLASS, STARTF_USESTDHANDLES.)
bool os_create_process(const wchar_t* application, wchar_t* command_line,
                       const os_handle standard_handles[3], const wchar_t* directory, os_handle* process);

// Starts the application's own program as os_create_process starts a process, inside a job
// that ends it when this process ends, however it ends (killed included): the job's only
// handle is this process's, kept open and never inherited, and the job ends what it holds
// when that handle closes. What the program starts in turn is not held: it runs on as it would
// beside a program installed in a folder. The program is created suspended and runs only once
// it is in the job, so it cannot start anything before. Where no job can be had (the system
// refuses a job inside the one this process runs in), the program runs all the same, held
// only by that outer job. (CreateJobObjectW, SetInformationJobObject
// JobObjectExtendedLimitInformation KILL_ON_JOB_CLOSE | SILENT_BREAKAWAY_OK, CreateProcessW
// CREATE_SUSPENDED, AssignProcessToJobObject, ResumeThread.)
bool os_start_program_in_job(const wchar_t* program, wchar_t* command_line,
                             const os_handle standard_handles[3], const wchar_t* directory,
                             os_handle* process);

// Makes `directory` this process's current directory; false on failure, with the reason in
// os_last_error. (SetCurrentDirectoryW.)
bool os_set_current_directory(const wchar_t* directory);

// A second handle to the same process, for another thread to own; null on failure.
os_handle os_duplicate_handle(os_handle handle);

enum { OS_WAIT_OBJECT_0 = 0, OS_WAIT_TIMEOUT = 258 };
#define OS_INFINITE 0xFFFFFFFFu

// Waits until `process` ends or `timeout_ms` pass. (WaitForSingleObject.)
uint32_t os_wait_for_process(os_handle process, uint32_t timeout_ms);

// The exit code of an ended process; false when it cannot be read. (GetExitCodeProcess.)
bool os_get_exit_code(os_handle process, uint32_t* exit_code);

void os_terminate_process(os_handle process, uint32_t exit_code);

void os_sleep(uint32_t milliseconds);

// ---- Libraries -----------------------------------------------------------------------------

// Takes the current directory out of this process's library search order. (SetDllDirectoryW
// with an empty string.)
void os_remove_current_directory_from_library_search(void);

// Adds a directory to the library search of loads that ask for user directories.
// (AddDllDirectory; the cookie is not kept.)
void os_add_library_directory(const wchar_t* directory);

// From now on, a library this process loads by its bare name without saying where to look
// (LoadLibraryW, a delay-loaded import) is looked for in the added directories and the system
// directory only: not in the process's own folder, the current directory, the Windows folder
// or PATH. (SetDefaultDllDirectories, LOAD_LIBRARY_SEARCH_USER_DIRS |
// LOAD_LIBRARY_SEARCH_SYSTEM32; the result is not examined.)
void os_search_libraries_in_added_and_system_directories(void);

// Loads a library, searching its dependencies only in its own directory, the added
// directories and the system directory; null on failure, with the reason in os_last_error.
// (LoadLibraryExW, flags 0x0D00.)
void* os_load_library(const wchar_t* path);

// An exported function of a loaded library; null when there is none. (GetProcAddress.)
void* os_get_library_function(void* library, const char* name);

// ---- Console control events ----------------------------------------------------------------

// Called by the system, on a thread of its own, for each console control event; returns
// whether the event was handled.
typedef int (*os_console_handler)(uint32_t event);

// Adds `handler` to the process's console control handlers; false on failure.
// (SetConsoleCtrlHandler, add.)
bool os_set_console_control_handler(os_console_handler handler);

// Takes `handler` out of the process's console control handlers again; the result is not
// examined. (SetConsoleCtrlHandler, remove.)
void os_remove_console_control_handler(os_console_handler handler);

// ---- Work beside the run ----------------------------------------------------------------------

// Runs `work` on a thread of its own at the lowest priority. The thread does not keep the
// process alive: the process ends when the main thread's run ends, whatever the thread is doing.
// False when the thread cannot be started. (CreateThread, SetThreadPriority
// THREAD_PRIORITY_LOWEST.)
bool os_start_background_work(void (*work)(void));

// Starts a copy of this executable that outlives this process: detached, at the lowest priority,
// with no window, no console, no standard handles and no handle of this process, and with the
// variable `name` set to `value` in its environment alone (this process's is left as it was).
// The result is not examined: what the copy would have done is left to a later start.
// (CreateProcessW of GetModuleFileNameW, IDLE_PRIORITY_CLASS | DETACHED_PROCESS |
// CREATE_NO_WINDOW, no handles inherited.)
void os_start_detached_copy(const wchar_t* name, const wchar_t* value);

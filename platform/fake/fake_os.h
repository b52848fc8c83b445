// Control of the fake operating system that native tests link instead of platform/win32/. The
// state is in memory, every call is recorded in order, and any kind of call can be made to
// fail at its Nth occurrence.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/os.h"

struct CaseInsensitiveLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};

struct FakeFile {
    bool is_directory = false;
    std::string content;
    // The last write, as a directory listing reports it: the machine's system time when the
    // fake made the file.
    int64_t write_time = 0;
    // A junction or symbolic link (FILE_ATTRIBUTE_REPARSE_POINT); what it points to is not
    // modelled, so removing through it shows as a tree removal of its path.
    bool is_link = false;
    // What tells this file from every other one (the file index); given out at the first
    // question and carried along by renames.
    uint64_t identity = 0;
    // Its names: more than one when a test gives it a hard link elsewhere.
    int links = 1;
};

// A directory opened by os_open_directory_held, by this process or, as a test arranges it,
// another one.
struct FakeHeld {
    std::wstring path;
    bool for_deletion = false;
    bool open = true;
};

struct FakeOs {
    // Windows compares variable names without regard to case.
    std::map<std::wstring, std::wstring, CaseInsensitiveLess> environment;
    // What the C runtime's own copy of the environment was given (os_share_environment_variable).
    std::map<std::wstring, std::wstring, CaseInsensitiveLess> runtime_environment;
    std::wstring temp_path = L"C:\\Users\\u\\AppData\\Local\\Temp\\";
    std::map<int, std::wstring> folders = {
        {40, L"C:\\Users\\u"},
        {28, L"C:\\Users\\u\\AppData\\Local"},
    };
    // HRESULT a folder query returns instead of S_OK.
    std::map<int, int32_t> folder_results;
    uint32_t process_id = 4242;
    int64_t system_time = 133000000001234567LL;
    // Milliseconds since the fake system started; a test restarts the system by lowering it.
    uint64_t tick_count = 3600000;
    // The system's count of its starts, where it keeps one; a test restarts the system by
    // changing it.
    bool has_boot_id = true;
    uint64_t boot_id = 41;
    int64_t performance_counter = 987654321012345LL;
    std::vector<std::wstring> arguments = {L"C:\\x\\app.exe"};
    std::map<uint32_t, std::string> system_messages;
    uint32_t last_error = 0;

    // The file system: full path -> file or directory. Every drive ("C:") exists.
    std::map<std::wstring, FakeFile> files;
    // Directories whose creation is refused (access denied).
    std::set<std::wstring> unwritable_directories;
    // Paths of the files opened for writing or reading; a handle is its index + 1.
    std::vector<std::wstring> open_files;
    // What the file system accepts in one run: beyond `creation_limit` files and directories
    // created, or `write_limit` bytes written in all, creating and writing fail as on a full
    // disk (ERROR_DISK_FULL). A payload can declare far more than a test process can hold.
    uint64_t creation_limit = UINT64_MAX;
    uint64_t write_limit = UINT64_MAX;
    uint64_t creations = 0;
    uint64_t bytes_written = 0;
    // Handle -> read position, for files opened for reading, and write position, for files
    // opened for update (platform/fake/cache_files.cpp).
    std::map<size_t, size_t> read_positions;
    std::map<size_t, size_t> update_positions;
    // Directories made private to the user, and paths another account owns
    // (platform/fake/private_directory.cpp).
    std::set<std::wstring> private_directories;
    std::set<std::wstring> foreign_owned;
    // Whether the process runs as administrator beside a limited token, and the directories
    // made for administrators alone (platform/fake/private_directory.cpp).
    bool elevated_beside_limited_token = false;
    std::set<std::wstring> administrators_directories;
    // What os_directory_privacy answers for a path, where not OS_PRIVATE (foreign_owned counts
    // as OS_NOT_OURS).
    std::map<std::wstring, int> directory_privacy;
    // Directories held open (os_open_directory_held); a handle is 0x60000 + its index.
    std::vector<FakeHeld> held;
    uint64_t identities_given = 0;
    // The work handed to a thread of its own (os_start_background_work), not yet run: a test
    // runs it when it chooses, as the system would schedule it.
    void (*background_work)(void) = nullptr;
    // Directory listings in progress (platform/fake/directory_listing.cpp): search -> the
    // names still to report, and every search ended so far.
    std::map<size_t, std::vector<std::wstring>> searches;
    size_t searches_started = 0;
    // Runs once at the next file created for writing, as another thread or process would just
    // before it.
    std::function<void()> during_file_creation;
    // Runs once at the next directory move, as another process would just before it.
    std::function<void()> during_move_directory;
    // Runs before every directory creation, with its path, as another process would act just
    // before it.
    std::function<void(const std::wstring&)> before_directory_creation;
    // Runs before every open for deletion of os_open_directory_held, with its path, as another
    // process would act just before it.
    std::function<void(const std::wstring&)> before_open_for_deletion;

    // Paths: the running executable, final paths and short forms the system reports, the
    // current directory for relative paths.
    std::wstring module_file_name = L"C:\\x\\app.exe";
    bool has_final_path_function = true;
    std::map<std::wstring, std::wstring> final_paths;  // path -> final path as reported
    std::map<std::wstring, std::wstring> short_paths;  // existing path -> its short form
    std::wstring current_directory = L"C:\\cwd";
    // Files that another process holds open: a tree removal leaves them and their folders.
    std::set<std::wstring> locked_files;
    // The path of every directory handed to a tree removal, in order, and what runs at the
    // start of a removal, as a console event thread removing at the same time would.
    std::vector<std::wstring> removed_trees;
    // Every tree removal stops before the file it is told to take last, as a process ended in
    // the middle of a removal would.
    bool tree_removal_cut_short = false;
    std::function<void()> during_tree_removal;

    // Processes: id -> image path, for the role check.
    std::map<uint32_t, std::wstring> processes;
    std::vector<std::wstring> command_line_arguments = {L"C:\\x\\app.exe"};
    uint32_t child_exit_code = 0;
    // Results of successive waits with a finite timeout; an INFINITE wait always succeeds.
    std::vector<uint32_t> timed_wait_results;
    // Runs during the wait for the child, as a console event thread would.
    std::function<void()> during_child_wait;
    os_console_handler registered_console_handler = nullptr;
    // Whether standard output and standard error reach anything (platform/fake/failure_dialog.cpp),
    // the text of every failure dialog shown, and what runs at each dialog (for a test whose
    // failure ends the process, and with it the fake's memory).
    bool standard_stream_reaches[2] = {true, true};
    std::vector<std::wstring> dialogs;
    std::function<void(const std::wstring&)> during_failure_dialog;

    // Libraries: path -> exported functions.
    std::map<std::wstring, std::map<std::string, void*>> libraries;
    // What a file on the fake disk that is not among `libraries` exports when it is loaded; a
    // load of such a file fails while this is empty.
    std::map<std::string, void*> file_library_exports;

    // The executable's payload block, when it has one: payload_block, or the bytes that
    // payload_block_bytes points to when it is set (a buffer the caller owns, whose exact end
    // a sanitizer can watch; a string always has a terminator after it).
    bool has_payload_block = false;
    std::string payload_block;
    const uint8_t* payload_block_bytes = nullptr;
    uint64_t payload_block_bytes_size = 0;
    // What GetSystemDirectoryW gives.
    std::wstring system_directory = L"C:\\Windows\\System32";
    // The executable's settings section (platform/fake/settings.cpp), when it has one.
    bool has_settings_section = false;
    std::string settings_section;

    // Every call, in order: its kind, then its arguments as text.
    std::vector<std::string> calls;
    // Kind of call -> which occurrence (1-based) fails.
    std::map<std::string, int> failing_call;
    // Kind of call -> the system error an injected failure of it reports, where the call
    // reports one; calls without an entry report their usual error.
    std::map<std::string, uint32_t> failure_errors;
    std::map<std::string, int> call_counts;
};

FakeOs& fake_os();
void fake_os_reset();

// Records a call of `kind` with `detail`; true when this occurrence is set to fail.
bool fake_os_call(const std::string& kind, const std::string& detail = std::string());

// Creates the directory `path` as os_create_directory does, the call logged and failed as `kind`.
bool fake_create_directory(const char* kind, const wchar_t* path);

// A new handle holding the directory `path`, as os_open_directory_held gives.
os_handle fake_hold_directory(const std::wstring& path, bool for_deletion);

// The error an injected failure of `kind` reports: the test's choice, else `usual`.
uint32_t fake_failure_error(const std::string& kind, uint32_t usual);

// The path a handle of os_open_directory_held or os_open_for_final_path was opened on, or "".
std::wstring fake_path_of_handle(os_handle handle);

// Opens an existing file for reading as the call `kind`; a file in locked_files refuses with a
// sharing violation.
os_handle fake_open_existing_file(const char* kind, const wchar_t* path);

// Whether a held directory handle is open on `path` or below it.
bool fake_held_at_or_below(const std::wstring& path);

// Runs the work handed to a thread of its own, if any, once.
void fake_run_background_work(void);

// Text of a handle for the call log.
std::string handle_text(os_handle handle);

// Handles the fake hands out: processes it opened, the child, the child's duplicate.
os_handle fake_process_handle(uint32_t process_id);
extern const os_handle fake_child_handle;
extern const os_handle fake_duplicate_handle;

// UTF-8 text of a wide string, for the call log and for test messages.
std::string narrow(const std::wstring& text);

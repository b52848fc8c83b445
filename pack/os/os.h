// The seam between the packer and the operating system: the few file, folder, terminal and
// process operations it needs, declared once here. pack/os/posix/ implements them with POSIX
// calls, pack/os/win32/ with Win32 calls, in files of the same names, and the build links
// exactly one. No system header here.
//
// Paths are UTF-8 (on POSIX, the bytes as the file system has them) with '/' between
// components. On Windows they are written the Windows way ('\' or '/', drive letters, UNC,
// "\\?\") and are WTF-8: a name the file system holds with an unpaired surrogate, which is not
// UTF-16, comes back as that surrogate's three UTF-8 bytes (pack/os/wide_text.h), so it can be
// opened again and is refused where names are checked. The Windows side hands every path to
// the system in its "\\?\" form (pack/os/windows_path.h): no length limit, and every name
// taken as it is. Every call that can fail returns 0 on success or the system's error code
// (errno, or what GetLastError reports), which error_text turns into words for a message.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "pack/file_path.h"

namespace pack::os {

// ---- Errors --------------------------------------------------------------------------------

// The system's own text for error CODE ("No such file or directory"), one line without a final
// period. (strerror; FormatMessageW, in US English where the system has those texts.)
std::string error_text(int code);

// Whether CODE says that a path or one of its folders does not exist. (ENOENT, ENOTDIR;
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND.)
bool is_not_found(int code);

// Whether CODE says that following symbolic links went round in a circle. (ELOOP;
// ERROR_CANT_RESOLVE_FILENAME.)
bool is_link_loop(int code);

// ---- What a path is ------------------------------------------------------------------------

enum class Kind { kRegular, kFolder, kLink, kFifo, kSocket, kCharacterDevice, kBlockDevice, kOther };

// Which file a path leads to, whatever path was taken: equal for two names of one file.
struct FileId {
    uint64_t volume = 0;  // st_dev; the volume serial number
    uint64_t index = 0;   // st_ino; the file index
    bool operator==(const FileId& other) const { return volume == other.volume && index == other.index; }
};

struct FileInfo {
    Kind kind = Kind::kOther;
    uint64_t size = 0;  // for a regular file
    FileId id;
};

// What PATH is: the link itself when FOLLOW_LINKS is false, else what it leads to. (lstat, stat;
// CreateFileW for attributes and GetFileInformationByHandle, with FILE_FLAG_OPEN_REPARSE_POINT
// for the link itself: symbolic links and junctions are links, other reparse points are what
// they stand for.)
int path_info(const std::string& path, bool follow_links, FileInfo* info);

// The names in folder PATH, without "." and "..", in the order the system lists them.
// (opendir, readdir; FindFirstFileExW, FindNextFileW.)
int list_folder(const std::string& path, std::vector<std::string>* names);

// ---- Reading -------------------------------------------------------------------------------

// An open file; matches a POSIX descriptor (a Windows HANDLE on the other side).
typedef intptr_t FileHandle;
constexpr FileHandle kNoFile = -1;

// Opens PATH for reading. Opening never waits: a fifo put where a file was expected opens at
// once (and is then refused as not a regular file). The handle is not inherited by children.
// (open with O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC; CreateFileW with GENERIC_READ, every
// sharing mode, FILE_FLAG_BACKUP_SEMANTICS so that a folder opens too.)
int open_for_reading(const std::string& path, FileHandle* file);

// What the open FILE is. (fstat; GetFileInformationByHandle, GetFileType.)
int file_info(FileHandle file, FileInfo* info);

// Reads up to SIZE bytes at OFFSET into DATA, retrying after interruptions; *DONE is less than
// SIZE only at the end of the file. Needs no file position. (pread; ReadFile at an OVERLAPPED
// offset, which leaves the handle's position behind the bytes read: no write_all after it.)
int read_at(FileHandle file, uint64_t offset, void* data, size_t size, size_t* done);

// Releases FILE; kNoFile is ignored. The result is not examined. (close; CloseHandle.)
void close_file(FileHandle file);

// Holds an open file and closes it when it goes out of scope.
class ScopedFile {
public:
    explicit ScopedFile(FileHandle file = kNoFile) : file_(file) {}
    ~ScopedFile() { close_file(file_); }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;
    FileHandle get() const { return file_; }
    FileHandle* out() { return &file_; }  // for a call that opens into it; must be empty
    FileHandle release() {
        FileHandle file = file_;
        file_ = kNoFile;
        return file;
    }

private:
    FileHandle file_;
};

// Maps SIZE bytes (> 0) of FILE read-only into memory; *DATA points at them until unmap_file.
// (mmap with PROT_READ, MAP_PRIVATE; CreateFileMappingW, MapViewOfFile.)
int map_file(FileHandle file, uint64_t size, const void** data);
void unmap_file(const void* data, uint64_t size);

// ---- Writing -------------------------------------------------------------------------------

// Creates a new file named PREFIX followed by characters the call chooses, readable and
// writable by this user only, for an output made under a temporary name. *PATH is its name.
// Until forget_on_interrupt, an interrupt of the packer (Ctrl+C, termination, hang-up)
// removes it before the process ends; no interrupt between creation and that guard can leave
// it behind. (mkostemp with interrupt signals blocked, a signal handler that unlinks. Windows:
// CreateFileW with CREATE_NEW, the permissions the folder passes on, the file marked for
// deletion when its handle closes, which covers whatever ends the process until commit_file,
// and a console control handler that deletes it after that.)
int create_temporary(const std::string& prefix, std::string* path, FileHandle* file);

// Ends the guard of create_temporary: the file was renamed or removed.
void forget_on_interrupt();

// Creates a file like create_temporary that has no name at all: it goes with its handle, after
// any failure, crash or interrupt. (mkostemp, then unlink at once; CreateFileW with
// FILE_FLAG_DELETE_ON_CLOSE, its name visible until then.)
int create_anonymous(const std::string& prefix, FileHandle* file);

// Writes all SIZE bytes at the file's position, retrying after interruptions. A write that
// takes nothing reports the system's "no space" error. (write; WriteFile.)
int write_all(FileHandle file, const void* data, size_t size);

// Completes a file made by create_temporary: gives it the permissions of a plain new file of
// this user (EXECUTABLE: those of a program, 0755 less the umask, on POSIX; Windows has no such
// bit), forces its data to the disk, where the file system does that, and closes it. Errors the
// file system deferred (no space, quota, I/O) come out here. (fchmod, fsync, close;
// FlushFileBuffers, the deletion mark lifted, CloseHandle.)
int commit_file(FileHandle file, bool executable = false);

// Renames FROM to TO, replacing TO, on one file system. (rename; MoveFileExW with
// MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH.)
int replace_file(const std::string& from, const std::string& to);

// Removes the file PATH; the result is not examined. (unlink; DeleteFileW.)
void remove_file(const std::string& path);

// Creates the folder PATH, with the permissions a new folder of this user gets where it is
// made; the folder above must exist. Fails when anything is at PATH already. (mkdir with mode
// 0777, less the umask; CreateDirectoryW with the access list its parent passes on.)
int create_folder(const std::string& path);

// PATH completed against the current folder into *ABSOLUTE, for a path handed to another
// program, which may run elsewhere or read a leading '-' as an option. An absolute PATH comes
// back as it is. (getcwd; on Windows the current folder, or the drive's for "C:name", as the
// packer's own file calls complete it (windows_absolute_path).)
int absolute_path(const std::string& path, std::string* absolute);

// ---- The process ---------------------------------------------------------------------------

// Called first in main: a write beyond a file size limit must fail with an error the packer
// reports and cleans up after, not end the process. (SIGXFSZ ignored. Windows: standard output
// and error in binary mode, "\n" as on Linux; no dialog for a drive without a medium.)
void prepare_process();

// The packer's own executable file, every link resolved where the system does that.
// (/proc/self/exe; GetModuleFileNameW, the path the program was started by.)
int own_executable(std::string* path);

// Whether standard error is a terminal, where a progress line may be rewritten. (isatty; on
// Windows a console: a character device with a console mode.)
bool standard_error_is_terminal();

// Writes the bytes to standard error at once, unbuffered; the result is not examined. (write;
// on a Windows console the text as characters, WriteConsoleW, since bytes would be read in the
// console's code page.)
void write_standard_error(const char* data, size_t size);

// Writes TEXT to standard output through the C runtime's buffer, or, on a Windows console, as
// characters (after flushing that buffer). False on a write error. (fwrite; WriteConsoleW.)
bool write_standard_output(const std::string& text);

// Processors this process may run on, at least 1. (sched_getaffinity; GetProcessAffinityMask.)
int processor_count();

// ---- Staging and other programs -------------------------------------------------------------

// Creates a new folder named PREFIX followed by characters the call chooses, private to this
// user, for the copies the packer hands to other programs (the user's signing command). Until
// remove_staging_folder, any end of the packer (an error, an interrupt, a crash, a kill)
// removes it with everything below it, links removed as links and never followed, and ends
// the programs run_program started meanwhile. One at a time; call it before the packer starts
// any thread. (mkdtemp, and a process forked at once that ignores interrupts, waits for the
// packer's end on a pipe, then ends the programs' process groups and removes the tree with
// openat and unlinkat. Windows: CreateDirectoryW with an access list for this user alone,
// passed on to everything below, removed by a console control handler at Ctrl+C, Ctrl+Break
// or a console close, and not when the process is ended outright.)
int create_staging_folder(const std::string& prefix, std::string* path);

// Removes the staging folder now and returns when it is gone; nothing without one.
void remove_staging_folder();

// Creates the folder PATH, private to this user; it must not exist. (mkdir with mode 0700;
// CreateDirectoryW inside the staging folder, whose access list it takes.)
int create_private_folder(const std::string& path);

// Copies the regular file FROM into a new file TO, private to this user; TO must not exist,
// and a link at TO is not followed. (open with O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600;
// CreateFileW with CREATE_NEW in the private staging folder.)
int copy_file(const std::string& from, const std::string& to);

// Gives the file PATH the permissions of a plain new file of this user, forces its data to
// the disk and renames it to TO, replacing TO. (chmod, fsync, rename; FlushFileBuffers,
// MoveFileExW, then the access list TO's folder passes on.)
int publish_file(const std::string& path, const std::string& to);

// How a program started by run_program ended.
struct ProgramRun {
    bool timed_out = false;  // it ran past the time limit and was ended
    bool exited = false;     // it ended by itself with EXIT_CODE
    int exit_code = -1;
    std::string ending;      // otherwise, how it ended ("killed by signal 9")
    std::string output;      // the last 16 KiB of its standard output and error, as written
};

// Runs the program ARGUMENTS[0] (looked up along PATH when the name holds no separator) with
// ARGUMENTS, no shell in between, standard input from the null device, standard output and
// error into one pipe; waits at most TIMEOUT_SECONDS for it to end, then ends it and every
// process it started in its group. Returns 0 once it ran, or the system's error when it could
// not be started. Safe to call from several threads at once. (posix_spawnp in a process group
// of its own, poll, waitpid, kill of the group. Windows: CreateProcessW from the arguments
// quoted back into a command line (sign/command_words.h), suspended until it is in a job
// object of its own that ends it and everything it started at the time limit, when it ends,
// and with the packer.)
int run_program(const std::vector<std::string>& arguments, int timeout_seconds, ProgramRun* run);

// ---- What only Windows makes necessary -----------------------------------------------------

// The command-line arguments as UTF-8, program name first. (ARGC and ARGV as they are; on
// Windows the UTF-16 command line split by CommandLineToArgvW, since ARGV holds it converted
// to the ANSI code page, which loses every character outside it.)
std::vector<std::string> arguments(int argc, char** argv);

// The value of environment variable NAME in *VALUE; false when it is not set. (getenv; on
// Windows GetEnvironmentVariableW, for the same reason.)
bool environment_variable(const char* name, std::string* value);

// How this system writes paths: separators, roots (see pack/file_path.h). (posix; windows.)
PathStyle path_style();

// The encoding of the file system's names, for the message that refuses a name that is not
// valid in it: "UTF-8" (POSIX names are bytes, taken as UTF-8), "UTF-16" (Windows).
const char* file_name_encoding();

}  // namespace pack::os

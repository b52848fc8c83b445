// The seam between the packer and the operating system: the few file, folder, terminal and
// process operations it needs, declared once here. pack/os/posix/ implements them with POSIX
// calls; a Windows side implements the same functions in files of the same names, and the
// build links exactly one. No system header here.
//
// Paths are UTF-8 (on POSIX, the bytes as the file system has them) with '/' between
// components. Every call that can fail returns 0 on success or the system's error code
// (errno, or what GetLastError reports), which error_text turns into words for a message.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace pack::os {

// ---- Errors --------------------------------------------------------------------------------

// The system's own text for error CODE ("No such file or directory"). (strerror.)
std::string error_text(int code);

// Whether CODE says that a path or one of its folders does not exist. (ENOENT, ENOTDIR.)
bool is_not_found(int code);

// Whether CODE says that following symbolic links went round in a circle. (ELOOP.)
bool is_link_loop(int code);

// ---- What a path is ------------------------------------------------------------------------

enum class Kind { kRegular, kFolder, kLink, kFifo, kSocket, kCharacterDevice, kBlockDevice, kOther };

// Which file a path leads to, whatever path was taken: equal for two names of one file.
struct FileId {
    uint64_t volume = 0;  // st_dev
    uint64_t index = 0;   // st_ino
    bool operator==(const FileId& other) const { return volume == other.volume && index == other.index; }
};

struct FileInfo {
    Kind kind = Kind::kOther;
    uint64_t size = 0;  // for a regular file
    FileId id;
};

// What PATH is: the link itself when FOLLOW_LINKS is false, else what it leads to. (lstat, stat.)
int path_info(const std::string& path, bool follow_links, FileInfo* info);

// The names in folder PATH, without "." and "..", in the order the system lists them.
// (opendir, readdir.)
int list_folder(const std::string& path, std::vector<std::string>* names);

// ---- Reading -------------------------------------------------------------------------------

// An open file; matches a POSIX descriptor (a Windows HANDLE on the other side).
typedef intptr_t FileHandle;
constexpr FileHandle kNoFile = -1;

// Opens PATH for reading. Opening never waits: a fifo put where a file was expected opens at
// once (and is then refused as not a regular file). The handle is not inherited by children.
// (open with O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC.)
int open_for_reading(const std::string& path, FileHandle* file);

// What the open FILE is. (fstat.)
int file_info(FileHandle file, FileInfo* info);

// Reads up to SIZE bytes at OFFSET into DATA, retrying after interruptions; *DONE is less than
// SIZE only at the end of the file. Keeps no file position. (pread.)
int read_at(FileHandle file, uint64_t offset, void* data, size_t size, size_t* done);

// Releases FILE; kNoFile is ignored. The result is not examined. (close.)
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
// (mmap with PROT_READ, MAP_PRIVATE.)
int map_file(FileHandle file, uint64_t size, const void** data);
void unmap_file(const void* data, uint64_t size);

// ---- Writing -------------------------------------------------------------------------------

// Creates a new file named PREFIX followed by characters the call chooses, readable and
// writable by this user only, for an output made under a temporary name. *PATH is its name.
// Until forget_on_interrupt, an interrupt of the packer (Ctrl+C, termination, hang-up)
// removes it before the process ends; no interrupt between creation and that guard can leave
// it behind. (mkostemp with interrupt signals blocked, a signal handler that unlinks.)
int create_temporary(const std::string& prefix, std::string* path, FileHandle* file);

// Ends the guard of create_temporary: the file was renamed or removed.
void forget_on_interrupt();

// Creates a file like create_temporary that has no name at all: it goes with its handle, after
// any failure, crash or interrupt. (mkostemp, then unlink at once.)
int create_anonymous(const std::string& prefix, FileHandle* file);

// Writes all SIZE bytes at the file's position, retrying after interruptions. A write that
// takes nothing reports the system's "no space" error. (write.)
int write_all(FileHandle file, const void* data, size_t size);

// Completes a file made by create_temporary: gives it the permissions of a plain new file of
// this user, forces its data to the disk, where the file system does that, and closes it.
// Errors the file system deferred (no space, quota, I/O) come out here. (fchmod, fsync, close.)
int commit_file(FileHandle file);

// Renames FROM to TO, replacing TO, on one file system. (rename.)
int replace_file(const std::string& from, const std::string& to);

// Removes the file PATH; the result is not examined. (unlink.)
void remove_file(const std::string& path);

// ---- The process ---------------------------------------------------------------------------

// Called first in main: a write beyond a file size limit must fail with an error the packer
// reports and cleans up after, not end the process. (SIGXFSZ ignored.)
void prepare_process();

// The packer's own executable file, every link resolved. (/proc/self/exe.)
int own_executable(std::string* path);

// Whether standard error is a terminal, where a progress line may be rewritten. (isatty.)
bool standard_error_is_terminal();

// Writes the bytes to standard error at once, unbuffered; the result is not examined. (write.)
void write_standard_error(const char* data, size_t size);

// Processors this process may run on, at least 1. (sched_getaffinity.)
int processor_count();

}  // namespace pack::os

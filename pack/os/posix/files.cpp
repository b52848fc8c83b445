// The seam's reading side on POSIX: path syntax, what paths are, folders, open files, mapping.
#include "pack/os/os.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace pack::os {

namespace {

// Checks the file-type bits of MODE in a fixed order; a type that none of these macros match comes
// back as kOther.
Kind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return Kind::kRegular;
    if (S_ISDIR(mode)) return Kind::kFolder;
    if (S_ISLNK(mode)) return Kind::kLink;
    if (S_ISFIFO(mode)) return Kind::kFifo;
    if (S_ISSOCK(mode)) return Kind::kSocket;
    if (S_ISCHR(mode)) return Kind::kCharacterDevice;
    if (S_ISBLK(mode)) return Kind::kBlockDevice;
    return Kind::kOther;
}

// Size is kept only for regular files, so a folder or device reports 0 whatever st_size holds. The
// device and inode numbers together name the file, so two paths with equal volume and index lead
// to the same file.
void fill(const struct stat& st, FileInfo* info) {
    info->kind = kind_of(st.st_mode);
    info->size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    info->id.volume = static_cast<uint64_t>(st.st_dev);
    info->id.index = static_cast<uint64_t>(st.st_ino);
}

}  // namespace

std::string error_text(int code) { return strerror(code); }

PathStyle path_style() { return PathStyle::posix; }

// Names are bytes; the packer takes them as UTF-8.
const char* file_name_encoding() { return "UTF-8"; }

// ENOTDIR counts as absent too: in "a.txt/b", where "a.txt" is a file, nothing named "b" can
// exist.
bool is_not_found(int code) { return code == ENOENT || code == ENOTDIR; }

// A path starting with '/' comes back unchanged and is not normalized; any other path, the empty
// one included, is joined onto the current working directory.
int absolute_path(const std::string& path, std::string* absolute) {
    if (!path.empty() && path[0] == '/') {
        *absolute = path;
        return 0;
    }
    // getcwd reports ERANGE until the buffer holds the whole path, which has no fixed limit.
    std::string folder(4096, '\0');
    while (getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) return errno;
        // The buffer grows 4096, 8192, 16384 and so on, until getcwd succeeds or fails with
        // another error.
        folder.resize(folder.size() * 2);
    }
    // Cuts the buffer at getcwd's terminator, dropping the unused zero bytes after it.
    folder.resize(strlen(folder.c_str()));
    *absolute = join_path(folder, path, PathStyle::posix);
    return 0;
}

bool is_link_loop(int code) { return code == ELOOP; }

int path_info(const std::string& path, bool follow_links, FileInfo* info) {
    struct stat st;
    if ((follow_links ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return errno;
    fill(st, info);
    return 0;
}

// Names are cleared only once the folder opens, and they come in readdir's order. The unique_ptr
// closes the folder on every return.
int list_folder(const std::string& path, std::vector<std::string>* names) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
    if (!dir) return errno;
    names->clear();
    for (;;) {
        // readdir returns null both at the end and on an error. Setting errno to zero first lets
        // the return below give 0 at the end and the error code otherwise.
        errno = 0;
        struct dirent* entry = readdir(dir.get());
        if (!entry) return errno;
        std::string name = entry->d_name;
        if (name != "." && name != "..") names->push_back(std::move(name));
    }
}

int open_for_reading(const std::string& path, FileHandle* file) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. O_NOCTTY keeps a terminal
    // from becoming the controlling terminal.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    *file = fd;
    return 0;
}

int file_info(FileHandle file, FileInfo* info) {
    struct stat st;
    if (fstat(static_cast<int>(file), &st) != 0) return errno;
    fill(st, info);
    return 0;
}

// Repeats pread until SIZE bytes are read, retrying EINTR. A result of 0 with *done below SIZE
// means the end of the file was reached: reading 10 bytes at offset 95 of a 100-byte file gives
// *done 5.
int read_at(FileHandle file, uint64_t offset, void* data, size_t size, size_t* done) {
    *done = 0;
    while (*done < size) {
        ssize_t n = pread(static_cast<int>(file), static_cast<char*>(data) + *done, size - *done,
                          static_cast<off_t>(offset + *done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        *done += static_cast<size_t>(n);
    }
    return 0;
}

void close_file(FileHandle file) {
    if (file != kNoFile) close(static_cast<int>(file));
}

int map_file(FileHandle file, uint64_t size, const void** data) {
    // Maps SIZE bytes from the start of the file, read-only. A SIZE of zero makes mmap fail with
    // EINVAL.
    void* map = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, static_cast<int>(file), 0);
    if (map == MAP_FAILED) return errno;
    *data = map;
    return 0;
}

// SIZE must be the size given to map_file for this mapping.
void unmap_file(const void* data, uint64_t size) { munmap(const_cast<void*>(data), static_cast<size_t>(size)); }

}  // namespace pack::os

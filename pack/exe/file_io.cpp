#include "pack/exe/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pack/error.h"

namespace pack::exe {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// O_NONBLOCK: a fifo given where a file is expected must not hang the packer; it is refused
// right after as not a regular file.
int open_regular(const std::string& path, const std::string& role, struct stat* st) {
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) fail_errno(path, "cannot open " + role, errno);
    if (fstat(fd.get(), st) != 0) fail_errno(path, "cannot inspect " + role, errno);
    if (!S_ISREG(st->st_mode)) fail(path, role + " is not a regular file");
    return fd.release();
}

// Reads up to SIZE bytes at OFFSET; returns how many (fewer only at the end of the file).
size_t pread_full(int fd, uint64_t offset, uint8_t* data, size_t size, const std::string& what) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_errno(what, "cannot read", errno);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace

std::vector<uint8_t> read_small_file(const std::string& path, uint64_t max_size, const std::string& role) {
    struct stat st;
    Fd fd(open_regular(path, role, &st));
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > max_size) {
        fail(path, role + " is too large (" + std::to_string(size) + " bytes, at most " + std::to_string(max_size) + ")");
    }
    // One byte more than the size found, to notice a file that grew since.
    std::vector<uint8_t> bytes(static_cast<size_t>(size) + 1);
    size_t got = pread_full(fd.get(), 0, bytes.data(), bytes.size(), path);
    if (got != size) fail(path, role + " changed while being read");
    bytes.resize(got);
    return bytes;
}

BlockFile::BlockFile(const std::string& path) : fd_(-1), what_(path) {
    struct stat st;
    fd_ = open_regular(path, "block", &st);
}

BlockFile::BlockFile(int fd, std::string what) : fd_(fd), what_(std::move(what)) {}

BlockFile::~BlockFile() {
    if (fd_ >= 0) close(fd_);
}

uint64_t BlockFile::size() const {
    struct stat st;
    if (fstat(fd_, &st) != 0) fail_errno(what_, "cannot inspect", errno);
    return static_cast<uint64_t>(st.st_size);
}

void BlockFile::read_at(uint64_t offset, uint8_t* data, size_t size) const {
    if (pread_full(fd_, offset, data, size, what_) != size) fail(what_, "block shrank while being read");
}

bool BlockFile::has_bytes_at(uint64_t offset) const {
    uint8_t byte;
    return pread_full(fd_, offset, &byte, 1, what_) == 1;
}

}  // namespace pack::exe

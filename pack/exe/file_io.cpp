#include "pack/exe/file_io.h"

#include "pack/error.h"

namespace pack::exe {

namespace {

// Opening never waits: a fifo given where a file is expected is refused right after as not a
// regular file.
os::FileHandle open_regular(const std::string& path, const std::string& role, os::FileInfo* info) {
    os::ScopedFile file;
    if (int e = os::open_for_reading(path, file.out())) fail_errno(path, "cannot open " + role, e);
    if (int e = os::file_info(file.get(), info)) fail_errno(path, "cannot inspect " + role, e);
    if (info->kind != os::Kind::kRegular) fail(path, role + " is not a regular file");
    return file.release();
}

// Reads up to SIZE bytes at OFFSET; returns how many (fewer only at the end of the file).
size_t read_up_to(os::FileHandle file, uint64_t offset, uint8_t* data, size_t size, const std::string& what) {
    size_t done = 0;
    if (int e = os::read_at(file, offset, data, size, &done)) fail_errno(what, "cannot read", e);
    return done;
}

}  // namespace

std::vector<uint8_t> read_small_file(const std::string& path, uint64_t max_size, const std::string& role) {
    os::FileInfo info;
    os::ScopedFile file(open_regular(path, role, &info));
    uint64_t size = info.size;
    if (size > max_size) {
        fail(path, role + " is too large (" + std::to_string(size) + " bytes, at most " + std::to_string(max_size) + ")");
    }
    // One byte more than the size found, to notice a file that grew since.
    std::vector<uint8_t> bytes(static_cast<size_t>(size) + 1);
    size_t got = read_up_to(file.get(), 0, bytes.data(), bytes.size(), path);
    if (got != size) fail(path, role + " changed while being read");
    bytes.resize(got);
    return bytes;
}

BlockFile::BlockFile(const std::string& path) : file_(os::kNoFile), what_(path) {
    os::FileInfo info;
    file_ = open_regular(path, "block", &info);
}

BlockFile::BlockFile(os::FileHandle file, std::string what) : file_(file), what_(std::move(what)) {}

BlockFile::~BlockFile() { os::close_file(file_); }

uint64_t BlockFile::size() const {
    os::FileInfo info;
    if (int e = os::file_info(file_, &info)) fail_errno(what_, "cannot inspect", e);
    return info.size;
}

void BlockFile::read_at(uint64_t offset, uint8_t* data, size_t size) const {
    if (read_up_to(file_, offset, data, size, what_) != size) fail(what_, "block shrank while being read");
}

bool BlockFile::has_bytes_at(uint64_t offset) const {
    uint8_t byte;
    return read_up_to(file_, offset, &byte, 1, what_) == 1;
}

}  // namespace pack::exe

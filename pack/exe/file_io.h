// Reading the packer's inputs for an executable: small files (stub, icon) whole, the block in
// pieces at given offsets.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "pack/os/os.h"

namespace pack::exe {

// The whole regular file PATH, refused (PackError naming PATH) when it cannot be opened or
// read, is not a regular file, or is larger than MAX_SIZE. ROLE says what the file is for
// in messages, e.g. "launcher stub".
std::vector<uint8_t> read_small_file(const std::string& path, uint64_t max_size, const std::string& role);

// A block to put into an executable: an open regular file read at offsets, so it can be read
// twice (once for the checksum, once for the copy) without any shared file position.
class BlockFile {
public:
    // Opens PATH; refuses a file that cannot be opened or is not a regular file.
    explicit BlockFile(const std::string& path);
    // Takes FILE (owned from now on), already open for reading, named WHAT in messages.
    BlockFile(os::FileHandle file, std::string what);
    ~BlockFile();
    BlockFile(const BlockFile&) = delete;
    BlockFile& operator=(const BlockFile&) = delete;

    // The size the file has now.
    uint64_t size() const;
    // Reads exactly SIZE bytes at OFFSET; refuses a file that ends before.
    void read_at(uint64_t offset, uint8_t* data, size_t size) const;
    // True when the file has bytes at OFFSET or beyond.
    bool has_bytes_at(uint64_t offset) const;
    const std::string& what() const { return what_; }
    os::FileHandle file() const { return file_; }

private:
    os::FileHandle file_;
    std::string what_;
};

}  // namespace pack::exe

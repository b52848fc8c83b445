// A file mapped read-only into memory: the bytes of a block or executable to read, without
// copying them.
#pragma once

#include <string>

#include "pack/block_reader.h"

namespace pack {

class MappedFile {
public:
    // Throws PackError naming PATH if it cannot be opened ("PATH: OPEN_FAILURE: reason"), is
    // not a regular file or cannot be mapped.
    explicit MappedFile(const std::string& path, const char* open_failure = "cannot open");
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    ByteView bytes() const { return view_; }

private:
    const void* map_ = nullptr;
    ByteView view_;
};

}  // namespace pack

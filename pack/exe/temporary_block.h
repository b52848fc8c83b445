// The block between compression and embedding, for build: it lives in a file in the output's
// folder (the same file system as the output, which must hold both anyway; not /tmp, which
// may be small or in memory). It has no name, so no failure, crash or interrupt can leave it
// behind.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "pack/byte_sink.h"
#include "pack/os/os.h"

namespace pack::exe {

// A new nameless file beside OUTPUT; refuses (naming OUTPUT) when it cannot be made.
os::FileHandle create_temporary_block(const std::string& output);

// Buffered writes to the temporary block; errors name the output the user asked for.
class TemporaryBlockSink : public ByteSink {
public:
    TemporaryBlockSink(os::FileHandle file, std::string output)
        : file_(file), output_(std::move(output)), buffer_(1 << 20) {}

    void write(const uint8_t* data, size_t size) override;
    void flush();

private:
    os::FileHandle file_;
    std::string output_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
};

}  // namespace pack::exe

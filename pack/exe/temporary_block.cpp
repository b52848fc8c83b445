/*
 * Creates a nameless temporary file beside the output and buffers writes into it. The buffer is
 * flushed whenever it fills, and errors name the output path.
 */
#include "pack/exe/temporary_block.h"

#include <string.h>

#include <algorithm>

#include "pack/error.h"
#include "pack/output_file.h"

namespace pack::exe {

os::FileHandle create_temporary_block(const std::string& output) {
    os::FileHandle file = os::kNoFile;
    if (int e = os::create_anonymous(output + ".block-", &file)) {
        fail_errno(output, "cannot create a temporary block in " + folder_of(output), e);
    }
    return file;
}

void TemporaryBlockSink::write(const uint8_t* data, size_t size) {
    buffer_bytes(buffer_, used_, data, size, [this] { flush(); });
}

void TemporaryBlockSink::flush() {
    if (int e = os::write_all(file_, buffer_.data(), used_)) fail_errno(output_, "cannot write the temporary block", e);
    // The count is reset only after a complete write, so the buffer refills from its start.
    used_ = 0;
}

}  // namespace pack::exe

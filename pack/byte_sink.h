// Where a payload block goes: a file being written, or memory in tests.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace pack {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Takes all SIZE bytes or throws PackError.
    virtual void write(const uint8_t* data, size_t size) = 0;
};

// Writes COUNT zero bytes to OUT (padding between the parts of an executable).
inline void write_zeros(ByteSink& out, uint64_t count) {
    static const uint8_t zeros[512] = {};
    while (count > 0) {
        size_t take = count < sizeof zeros ? static_cast<size_t>(count) : sizeof zeros;
        out.write(zeros, take);
        count -= take;
    }
}

// Copies SIZE bytes of DATA into BUFFER after its first USED bytes, calling FLUSH (which
// writes the buffer out and sets USED to 0) whenever the buffer is full: the buffered file
// sinks' one loop.
template <typename Flush>
void buffer_bytes(std::vector<uint8_t>& buffer, size_t& used, const uint8_t* data, size_t size, Flush flush) {
    while (size > 0) {
        if (used == buffer.size()) flush();
        size_t take = size < buffer.size() - used ? size : buffer.size() - used;
        memcpy(buffer.data() + used, data, take);
        used += take;
        data += take;
        size -= take;
    }
}

class MemorySink : public ByteSink {
public:
    void write(const uint8_t* data, size_t size) override { bytes.insert(bytes.end(), data, data + size); }
    std::vector<uint8_t> bytes;
};

}  // namespace pack

// The extraction floor's loop: the least any single-threaded extractor of our payload must do,
// on the same zstd, with the launcher's window and write sizes. Portable, so that the same loop
// runs in floor_extract.exe (the Win32 calls) and in the native instruction count
// (extract_count.cpp, calls that do nothing).
//
// The frame is decoded into one 128 KiB window. Names are scanned straight out of the window,
// unit by unit, into the path buffer after the top directory; a unit that straddles the
// window's end is put together across the decode call. Each entry's folder is compared with
// the previous entry's first (entries of a folder come together); a folder that differs is
// made level by level where it is new, outermost first, new ones found in a hash set of the
// folders made so far. Content is written in pieces of at most 32 KiB straight from the window
// when a piece lies there whole, otherwise gathered into a chunk buffer first: the fewest
// WriteFile calls for 32 KiB pieces and the fewest copies.
//
// The includer supplies, as functions of a type `Files` passed to extract_payload:
//   bool make_directory(const wchar_t* path)   true when it exists afterwards
//   void* create(const wchar_t* path)          nullptr on failure
//   bool write(void* file, const void* bytes, size_t count)
//   void close(void* file)
//   [[noreturn]] void fail(const char* what)
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <zstd.h>

namespace floor_loop {

constexpr size_t WINDOW_SIZE = 128 * 1024;
constexpr size_t WRITE_CHUNK = 32 * 1024;
constexpr size_t PATH_UNITS = 4096;

struct counts {
    unsigned entries;
    unsigned folders;
};

// Folders made so far: open addressing over (hash, length, where the text is in an arena).
class folder_set {
  public:
    ~folder_set() {
        free(slots_);
        free(arena_);
    }
    // True when `path` (length units) was not in the set; it is then added.
    bool insert(const wchar_t* path, size_t length) {
        if (2 * (count_ + 1) > capacity_) grow();
        uint32_t hash = hash_of(path, length);
        for (size_t i = hash & (capacity_ - 1);; i = (i + 1) & (capacity_ - 1)) {
            slot& s = slots_[i];
            if (s.length == 0) {
                s = {hash, (uint32_t)length, store(path, length)};
                ++count_;
                return true;
            }
            if (s.hash == hash && s.length == length &&
                wmemcmp(arena_ + s.offset, path, length) == 0) {
                return false;
            }
        }
    }
    unsigned size() const { return (unsigned)count_; }

  private:
    struct slot {
        uint32_t hash, length;
        size_t offset;
    };
    static uint32_t hash_of(const wchar_t* text, size_t length) {
        uint32_t hash = 2166136261u;
        for (size_t i = 0; i < length; ++i) hash = (hash ^ (uint32_t)text[i]) * 16777619u;
        return hash;
    }
    size_t store(const wchar_t* path, size_t length) {
        if (used_ + length > arena_capacity_) {
            arena_capacity_ = 2 * (used_ + length) + 4096;
            arena_ = (wchar_t*)realloc(arena_, arena_capacity_ * sizeof(wchar_t));
        }
        wmemcpy(arena_ + used_, path, length);
        used_ += length;
        return used_ - length;
    }
    void grow() {
        slot* old = slots_;
        size_t old_capacity = capacity_;
        capacity_ = capacity_ ? 2 * capacity_ : 256;
        slots_ = (slot*)calloc(capacity_, sizeof(slot));
        for (size_t i = 0; i < old_capacity; ++i) {
            if (old[i].length == 0) continue;
            size_t j = old[i].hash & (capacity_ - 1);
            while (slots_[j].length != 0) j = (j + 1) & (capacity_ - 1);
            slots_[j] = old[i];
        }
        free(old);
    }
    slot* slots_ = nullptr;
    size_t capacity_ = 0, count_ = 0;
    wchar_t* arena_ = nullptr;
    size_t used_ = 0, arena_capacity_ = 0;
};

// Extracts the frame's entries below `path`, which holds the top directory (already made)
// followed by a backslash, `top` units in all.
template <class Files>
counts extract_payload(const uint8_t* frame, size_t frame_size, wchar_t* path, size_t top,
                       Files& files) {
    ZSTD_DCtx* decoder = ZSTD_createDCtx();
    uint8_t* window = (uint8_t*)malloc(WINDOW_SIZE);
    if (decoder == nullptr || window == nullptr) files.fail("out of memory");
    ZSTD_inBuffer input = {frame, frame_size, 0};
    size_t fill = 0, pos = 0;
    // Decodes into the empty window; false at the end of the input.
    auto refill = [&]() -> bool {
        while (pos == fill) {
            if (input.pos >= input.size) return false;
            ZSTD_outBuffer output = {window, WINDOW_SIZE, 0};
            size_t result = ZSTD_decompressStream(decoder, &output, &input);
            if (ZSTD_isError(result)) files.fail("damaged frame");
            fill = output.pos;
            pos = 0;
        }
        return true;
    };
    auto next_byte = [&]() -> uint8_t {
        if (pos == fill && !refill()) files.fail("stream ends early");
        return window[pos++];
    };
    static uint8_t chunk[WRITE_CHUNK];
    static wchar_t previous[PATH_UNITS];  // the previous entry's folder
    size_t previous_length = top - 1;     // the top directory, without the backslash
    wmemcpy(previous, path, previous_length);
    folder_set folders;
    folders.insert(path, previous_length);

    counts result = {0, 0};
    for (;;) {
        // The name, up to its terminating unit.
        size_t length = top;
        size_t folder_end = 0;  // the last backslash of the name, 0 when none
        for (;;) {
            if (fill - pos < 2) {
                uint8_t low = next_byte();
                uint8_t high = next_byte();
                wchar_t unit = (wchar_t)(low | (high << 8));
                if (unit == 0) break;
                if (length + 1 >= PATH_UNITS) files.fail("name too long");
                if (unit == L'\\') folder_end = length;
                path[length++] = unit;
                continue;
            }
            const uint8_t* at = window + pos;
            size_t units = (fill - pos) / 2, k = 0;
            bool ended = false;
            for (; k < units; ++k) {
                wchar_t unit = (wchar_t)(at[2 * k] | (at[2 * k + 1] << 8));
                if (unit == 0) {
                    ended = true;
                    ++k;
                    break;
                }
                if (length + 1 >= PATH_UNITS) files.fail("name too long");
                if (unit == L'\\') folder_end = length;
                path[length++] = unit;
            }
            pos += 2 * k;
            if (ended) break;
        }
        if (length == top) break;  // the terminator
        path[length] = 0;

        // Its folder: the same as the previous entry's, or made where it is new.
        size_t folder_length = folder_end ? folder_end : top - 1;
        if (folder_length != previous_length || wmemcmp(path, previous, folder_length) != 0) {
            for (size_t i = top; i <= folder_length; ++i) {
                if (i != folder_length && path[i] != L'\\') continue;
                // Levels the previous folder shares are known to exist.
                if (i <= previous_length && (i == previous_length || previous[i] == L'\\') &&
                    wmemcmp(path, previous, i) == 0) {
                    continue;
                }
                if (!folders.insert(path, i)) continue;
                path[i] = 0;
                if (!files.make_directory(path)) files.fail("cannot make a folder");
                path[i] = L'\\';
            }
            wmemcpy(previous, path, folder_length);
            previous_length = folder_length;
        }

        uint8_t size_bytes[8];
        for (int i = 0; i < 8; ++i) {
            size_bytes[i] = fill - pos > 0 ? window[pos++] : next_byte();
        }
        uint64_t size = 0;
        for (int i = 7; i >= 0; --i) size = (size << 8) | size_bytes[i];

        void* file = files.create(path);
        if (file == nullptr) files.fail("cannot create a file");
        while (size > 0) {
            size_t k = size < WRITE_CHUNK ? (size_t)size : WRITE_CHUNK;
            if (pos == fill && !refill()) files.fail("stream ends early");
            const uint8_t* bytes = window + pos;
            if (fill - pos >= k) {
                pos += k;
            } else {
                size_t have = 0;
                while (have < k) {
                    if (pos == fill && !refill()) files.fail("stream ends early");
                    size_t n = k - have < fill - pos ? k - have : fill - pos;
                    memcpy(chunk + have, window + pos, n);
                    pos += n;
                    have += n;
                }
                bytes = chunk;
            }
            if (!files.write(file, bytes, k)) files.fail("cannot write");
            size -= k;
        }
        files.close(file);
        ++result.entries;
    }
    ZSTD_freeDCtx(decoder);
    free(window);
    result.folders = folders.size();
    return result;
}

}  // namespace floor_loop

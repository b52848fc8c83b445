// Mutations that know the payload block. See payload_mutator.h.
#include "tests/fuzz/payload_mutator.h"

#include <string.h>

#include <random>
#include <string>
#include <vector>

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "pack/block_writer.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

using Random = std::minstd_rand;

// Decoding stops here, and a longer mutated stream is not used: the mutations are about names,
// sizes and entries, not megabytes of content.
constexpr size_t kDecodedLimit = 1u << 20;
constexpr size_t kStreamLimit = 2u << 20;
// A size at or below this gets content of that length, so the stream stays in step; the
// launcher target's fake file system takes 1 MiB, so this crosses its limit.
constexpr uint64_t kLargestContent = (1u << 20) + 1;

struct StreamEntry {
    std::u16string name;
    uint64_t size = 0;
    std::string content;  // as much of the declared size as the stream holds
};

// A payload stream taken apart as far as it goes: its entries, whether the terminator came,
// and whatever follows (after the terminator, or the part that does not parse).
struct Stream {
    std::vector<StreamEntry> entries;
    bool terminated = false;
    std::string rest;
};

size_t random_below(Random& random, size_t n) { return n == 0 ? 0 : random() % n; }

std::string decode_frame(const uint8_t* frame, size_t size) {
    std::string out;
    ZSTD_DCtx* decoder = ZSTD_createDCtx();
    if (decoder == nullptr) return out;
    ZSTD_DCtx_setParameter(decoder, ZSTD_d_windowLogMax, pack::kWindowLog);
    std::vector<char> chunk(ZSTD_DStreamOutSize());
    ZSTD_inBuffer in{frame, size, 0};
    while (out.size() < kDecodedLimit) {
        ZSTD_outBuffer piece{chunk.data(), chunk.size(), 0};
        size_t result = ZSTD_decompressStream(decoder, &piece, &in);
        out.append(chunk.data(), piece.pos);
        if (ZSTD_isError(result) || result == 0) break;
        if (in.pos == in.size && piece.pos < piece.size) break;
    }
    ZSTD_freeDCtx(decoder);
    return out;
}

Stream parse_stream(const std::string& bytes) {
    Stream stream;
    auto unit_at = [&](size_t at) {
        return static_cast<char16_t>(static_cast<uint8_t>(bytes[at]) |
                                     (static_cast<uint8_t>(bytes[at + 1]) << 8));
    };
    size_t at = 0;
    for (;;) {
        size_t entry_start = at;
        StreamEntry entry;
        while (at + 2 <= bytes.size() && unit_at(at) != 0) {
            entry.name.push_back(unit_at(at));
            at += 2;
        }
        if (at + 2 <= bytes.size() && entry.name.empty()) {
            stream.terminated = true;
            stream.rest = bytes.substr(at + 2);
            return stream;
        }
        if (at + 2 + 8 > bytes.size()) {  // a name or a size cut off: kept as it is
            stream.rest = bytes.substr(entry_start);
            return stream;
        }
        at += 2;
        for (int i = 7; i >= 0; --i) entry.size = (entry.size << 8) | static_cast<uint8_t>(bytes[at + i]);
        at += 8;
        size_t available = bytes.size() - at;
        size_t taken = entry.size < available ? static_cast<size_t>(entry.size) : available;
        entry.content = bytes.substr(at, taken);
        at += taken;
        stream.entries.push_back(std::move(entry));
        if (taken < stream.entries.back().size) return stream;  // content cut off
    }
}

std::string serialize_stream(const Stream& stream) {
    std::string out;
    for (const StreamEntry& entry : stream.entries) {
        for (char16_t unit : entry.name) {
            out += static_cast<char>(unit & 0xFF);
            out += static_cast<char>(unit >> 8);
        }
        out.append(2, '\0');
        for (int i = 0; i < 8; ++i) out += static_cast<char>((entry.size >> (8 * i)) & 0xFF);
        out += entry.content;
    }
    if (stream.terminated) out.append(2, '\0');
    out += stream.rest;
    return out;
}

// libFuzzer's byte mutations applied to BYTES, which may grow by up to GROWTH.
std::string mutate_bytes(const std::string& bytes, size_t growth) {
    std::vector<uint8_t> buffer(bytes.begin(), bytes.end());
    buffer.resize(bytes.size() + growth);
    size_t size = LLVMFuzzerMutate(buffer.data(), bytes.size(), buffer.size());
    return std::string(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(size));
}

// Names the launcher and the reader must take, refuse or survive: nesting that collides with
// files, climbing out, drive and stream forms, device names, bad UTF-16, the length bounds.
std::u16string interesting_name(const Stream& stream, Random& random) {
    const std::u16string* existing =
        stream.entries.empty() ? nullptr : &stream.entries[random_below(random, stream.entries.size())].name;
    switch (random_below(random, 16)) {
        case 0: if (existing) return *existing + u"\\x"; break;  // a file below a file
        case 1:                                                    // a folder's name as a file
            if (existing && existing->rfind(u'\\') != std::u16string::npos) {
                return existing->substr(0, existing->rfind(u'\\'));
            }
            break;
        case 2:                                                    // the same name in other case
            if (existing) {
                std::u16string flipped = *existing;
                for (char16_t& c : flipped) {
                    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
                    else if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
                }
                return flipped;
            }
            break;
        case 3: return u"..\\..\\x";
        case 4: return u"\\x";
        case 5: return u"x\\";
        case 6: return u"x\\\\y";
        case 7: return u"C:x";
        case 8: return u"x:stream";
        case 9: return u"CON";
        case 10: return u"a. ";
        case 11: return std::u16string(1, static_cast<char16_t>(0xD800)) + u"x";
        case 12: return std::u16string(1023, u'n');
        case 13: return std::u16string(1024, u'n');
        case 14: {  // 512 levels of folders in 1023 units
            std::u16string deep;
            for (int i = 0; i < 511; ++i) deep += u"d\\";
            return deep + u"f";
        }
        default: break;
    }
    return u"a";
}

uint64_t interesting_size(const StreamEntry& entry, Random& random) {
    static const uint64_t sizes[] = {
        0, 1, 32767, 32768, 32769, 131071, 131072, 131073, kLargestContent,
        1ull << 32, 1ull << 63, ~0ull,
    };
    switch (random_below(random, 3)) {
        case 0: return entry.size + 1;
        case 1: return entry.size == 0 ? 0 : entry.size - 1;
        default: return sizes[random_below(random, sizeof sizes / sizeof sizes[0])];
    }
}

void set_size(StreamEntry& entry, uint64_t size, Random& random) {
    entry.size = size;
    // Content of the declared length keeps the stream in step; a larger size is left alone, and
    // the entries after it become its content.
    if (size <= kLargestContent) entry.content.resize(static_cast<size_t>(size), static_cast<char>('a' + random_below(random, 26)));
}

std::string mutate_stream(const std::string& decoded, Random& random) {
    Stream stream = parse_stream(decoded);
    std::vector<StreamEntry>& entries = stream.entries;
    size_t pick = random_below(random, entries.size());
    switch (random_below(random, 9)) {
        case 0:
            return mutate_bytes(decoded, decoded.size() + 64);
        case 1:
            if (entries.empty()) break;
            {
                std::string bytes(reinterpret_cast<const char*>(entries[pick].name.data()), entries[pick].name.size() * 2);
                bytes = mutate_bytes(bytes, 64);
                entries[pick].name.assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
            }
            break;
        case 2:
            if (entries.empty()) break;
            set_size(entries[pick], interesting_size(entries[pick], random), random);
            break;
        case 3: {
            StreamEntry added;
            added.name = interesting_name(stream, random);
            set_size(added, random_below(random, 3) == 0 ? 40000 : random_below(random, 4), random);
            entries.insert(entries.begin() + static_cast<ptrdiff_t>(random_below(random, entries.size() + 1)), added);
            break;
        }
        case 4: {  // many entries, the same name or numbered ones: the fake's creation limit
            if (entries.empty()) break;
            static const size_t counts[] = {2, 10, 1001, 1200};
            size_t count = counts[random_below(random, 4)];
            bool numbered = random() % 2 == 0;
            StreamEntry small = entries[pick];
            if (small.size > 64) set_size(small, 64, random);
            std::vector<StreamEntry> copies(count, small);
            for (size_t i = 0; numbered && i < count; ++i) {
                std::string number = std::to_string(i);
                copies[i].name += std::u16string(number.begin(), number.end());
            }
            entries.insert(entries.begin() + static_cast<ptrdiff_t>(pick) + 1, copies.begin(), copies.end());
            break;
        }
        case 5:
            if (!entries.empty()) entries.erase(entries.begin() + static_cast<ptrdiff_t>(pick));
            break;
        case 6:
            if (entries.size() >= 2) std::swap(entries[pick], entries[random_below(random, entries.size())]);
            break;
        case 7:
            stream.terminated = !stream.terminated;
            break;
        default:
            stream.rest = mutate_bytes(stream.rest, 64);
            break;
    }
    return serialize_stream(stream);
}

// A block around STREAM with the packer's frame header: no content size, no checksum, window
// log 27. zstd sizes the window to a small input and writes that; the blocks it wrote stay
// valid under the larger window the header then declares. Empty on failure.
std::string block_of(const std::string& stream) {
    ZSTD_CCtx* encoder = ZSTD_createCCtx();
    if (encoder == nullptr) return std::string();
    ZSTD_CCtx_setParameter(encoder, ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setParameter(encoder, ZSTD_c_contentSizeFlag, 0);
    ZSTD_CCtx_setParameter(encoder, ZSTD_c_checksumFlag, 0);
    ZSTD_CCtx_setParameter(encoder, ZSTD_c_dictIDFlag, 0);
    std::string frame(ZSTD_compressBound(stream.size()), '\0');
    size_t size = ZSTD_compress2(encoder, &frame[0], frame.size(), stream.data(), stream.size());
    ZSTD_freeCCtx(encoder);
    // Byte 4 is the frame header descriptor: 0, no content size and not single-segment, so
    // byte 5 is the window descriptor.
    if (ZSTD_isError(size) || size < 6 || frame[4] != 0) return std::string();
    frame.resize(size);
    frame[5] = static_cast<char>((pack::kWindowLog - 10) << 3);
    std::string block(pack::kBlockMagic, sizeof pack::kBlockMagic);
    block += frame;
    block.append(2, '\0');
    uint64_t length = block.size();
    for (int i = 0; i < 8; ++i) block += static_cast<char>((length >> (8 * i)) & 0xFF);
    return block;
}

}  // namespace

size_t mutate_payload_block(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    Random random(seed);
    bool is_block = size > sizeof pack::kBlockMagic && memcmp(data, pack::kBlockMagic, sizeof pack::kBlockMagic) == 0;
    if (!is_block || random() % 2 == 0) return LLVMFuzzerMutate(data, size, max_size);
    std::string decoded = decode_frame(data + sizeof pack::kBlockMagic, size - sizeof pack::kBlockMagic);
    std::string stream = mutate_stream(decoded, random);
    std::string block = stream.size() <= kStreamLimit ? block_of(stream) : std::string();
    if (block.empty() || block.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
    memcpy(data, block.data(), block.size());
    return block.size();
}

/*
 * Converts text between UTF-8, UTF-16 and UTF-32, folds case by table lookup and splits text at a
 * separator. Both decoders reject malformed input with nullopt, so every sequence they return
 * holds only valid scalar values; the encoders take such values and do no checking of their own.
 * decode_utf8 relies on utf8_sequence_length for all validation and then only reassembles the
 * value. fold_case binary-searches kUppercase, so the included table must be sorted by `from`.
 */
#include "pack/text.h"

#include <algorithm>
#include <iterator>

namespace pack {

namespace {

// One row of the fold table: a code point and the one it is replaced by.
struct CaseMapping {
    uint32_t from;
    uint32_t to;
};

constexpr CaseMapping kUppercase[] = {
#include "pack/case_table.inc"
};

}  // namespace

// Returns 0 for anything that is not one well-formed sequence: a continuation byte or a byte of
// 0xf8 and up as lead, too few bytes left, a bad continuation byte, an overlong form, a surrogate
// or a value above 0x10ffff. AT must be below the size.
size_t utf8_sequence_length(const std::string& bytes, size_t at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length;
    uint32_t cp;
    uint32_t minimum;
    if ((lead & 0xe0) == 0xc0) {
        length = 2, cp = lead & 0x1f, minimum = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3, cp = lead & 0x0f, minimum = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // Example: "\xe2\x82" at 0 leaves 2 bytes for a length of 3, so 0.
    if (bytes.size() - at < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        unsigned char c = byte(at + k);
        if ((c & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3f);
    }
    // Example: C0 80 assembles to 0, below the minimum 0x80 for two bytes, so it is refused as
    // overlong; ED A0 80 assembles to the surrogate 0xd800 and is refused too.
    if (cp < minimum || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return length;
}

std::optional<std::u32string> decode_utf8(const std::string& bytes) {
    std::u32string out;
    size_t i = 0;
    while (i < bytes.size()) {
        size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) return std::nullopt;
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        // The length is already checked, so only the lead byte's mask has to be chosen again
        // before adding six bits per continuation byte.
        uint32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1f) : length == 3 ? (lead & 0x0f) : (lead & 0x07);
        for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3f);
        out.push_back(static_cast<char32_t>(cp));
        i += length;
    }
    return out;
}

// Example: U+20AC becomes E2 82 AC: 0x20ac >> 12 is 2, the middle six bits are 0x02 and the low
// six are 0x2c.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

std::string encode_utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) append_utf8(out, static_cast<uint32_t>(c));
    return out;
}

std::u16string encode_utf16(const std::u32string& text) {
    std::u16string out;
    for (char32_t c : text) {
        uint32_t cp = static_cast<uint32_t>(c);
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // Example: U+1F600 less 0x10000 is 0xF600; its top ten bits 0x3D give D83D and its low
            // ten bits 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xd800 | (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xdc00 | (cp & 0x3ff)));
        }
    }
    return out;
}

std::optional<std::u32string> decode_utf16(const std::u16string& units) {
    std::u32string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        // A high surrogate must be followed at once by a low one; a low one met alone is refused
        // below.
        if (u >= 0xd800 && u <= 0xdbff) {
            if (i + 1 == units.size()) return std::nullopt;
            uint32_t low = units[i + 1];
            if (low < 0xdc00 || low > 0xdfff) return std::nullopt;
            out.push_back(static_cast<char32_t>(0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00)));
            ++i;
        } else if (u >= 0xdc00 && u <= 0xdfff) {
            return std::nullopt;
        } else {
            out.push_back(static_cast<char32_t>(u));
        }
    }
    return out;
}

// Characters not in the table come back unchanged.
char32_t fold_case(char32_t c) {
    uint32_t cp = static_cast<uint32_t>(c);
    auto it = std::lower_bound(std::begin(kUppercase), std::end(kUppercase), cp,
                               [](const CaseMapping& m, uint32_t v) { return m.from < v; });
    if (it != std::end(kUppercase) && it->from == cp) return static_cast<char32_t>(it->to);
    return c;
}

std::u32string fold_case(const std::u32string& text) {
    std::u32string out(text);
    for (char32_t& c : out) c = fold_case(c);
    return out;
}

// Always yields at least one part: an empty text gives one empty part, and "a,,b," split at ','
// gives "a", "", "b", "". At the end, find returns npos and substr takes the rest.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

}  // namespace pack

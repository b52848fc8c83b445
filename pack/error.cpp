/*
 * Turns failures into PackError lines and warnings, and makes text from outside safe for a
 * one-line message. fail and fail_errno throw and print nothing, while warn writes its line to
 * standard error at once. printable walks the bytes one UTF-8 sequence at a time, copying ordinary
 * characters and escaping the rest.
 */
#include "pack/error.h"

#include <stdio.h>
#include <string.h>

#include "pack/os/os.h"
#include "pack/text.h"

namespace pack {

void fail(const std::string& what, const std::string& problem) {
    throw PackError(printable(what) + ": " + problem);
}

void warn(const std::string& what, const std::string& problem) {
    std::string line =
        std::string(kProgramName) + ": warning: " + printable(printable(what) + ": " + problem, PathStyle::windows) + "\n";
    os::write_standard_error(line.data(), line.size());
}

void fail_errno(const std::string& what, const std::string& doing, int errnum) {
    fail(what, doing + ": " + os::error_text(errnum));
}

namespace {

// The characters escaped as \uNNNN: C1 controls and bidi controls.
bool is_hidden_control(uint32_t cp) {
    return (cp >= 0x80 && cp <= 0x9f) || (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

uint32_t code_point_at(const std::string& bytes, size_t at, size_t length) {
    unsigned char lead = static_cast<unsigned char>(bytes[at]);
    // The lead byte keeps 5, 4 or 3 payload bits for a 2-, 3- or 4-byte sequence. For example, C3
    // A9 gives 3, then (3 << 6) | 0x29 = U+00E9.
    uint32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1f) : length == 3 ? (lead & 0x0f) : (lead & 0x07);
    for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[at + k]) & 0x3f);
    return cp;
}

}  // namespace

std::string printable(const std::string& bytes) { return printable(bytes, os::path_style()); }

std::string printable(const std::string& bytes, PathStyle style) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Where a backslash separates folders (Windows), it is printed as it is.
        if (c == '\\' && !is_separator('\\', style)) {
            out += "\\\\";
            ++i;
            continue;
        }
        size_t length = utf8_sequence_length(bytes, i);
        // A length of 0 marks a byte that begins no valid sequence. Only that byte is escaped, and
        // decoding resumes at the next byte.
        if (c < 0x20 || c == 0x7f || length == 0) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            ++i;
            continue;
        }
        uint32_t cp = code_point_at(bytes, i, length);
        if (is_hidden_control(cp)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 15];
        } else {
            out.append(bytes, i, length);
        }
        i += length;
    }
    return out;
}

}  // namespace pack

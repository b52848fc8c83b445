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
    std::string line = std::string(kProgramName) + ": warning: " + printable(what) + ": " + problem + "\n";
    os::write_standard_error(line.data(), line.size());
}

void fail_errno(const std::string& what, const std::string& doing, int errnum) {
    fail(what, doing + ": " + os::error_text(errnum));
}

std::string printable(const std::string& bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Where a backslash separates folders (Windows), it is printed as it is.
        if (c == '\\' && !is_separator('\\', os::path_style())) {
            out += "\\\\";
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            ++i;
            continue;
        }
        size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            ++i;
            continue;
        }
        out.append(bytes, i, length);
        i += length;
    }
    return out;
}

}  // namespace pack

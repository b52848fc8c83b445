// WTF-8 conversions. Only operating-system independent code lives here.
#include "pack/os/wide_text.h"

#include <stdint.h>

#include "pack/text.h"

namespace pack::os {

// A high surrogate followed by a low one combines into one code point: D83D DE00 gives 0x10000 +
// (0x3D << 10) + 0x200 = 0x1F600. Every other unit is encoded alone.
std::string wtf8_from_utf16(const std::u16string& units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        if (u >= 0xd800 && u <= 0xdbff && i + 1 < units.size() && units[i + 1] >= 0xdc00 && units[i + 1] <= 0xdfff) {
            append_utf8(out, 0x10000 + ((u - 0xd800) << 10) + (units[i + 1] - 0xdc00u));
            ++i;
        } else {
            append_utf8(out, u);  // a lone surrogate too, as its three bytes
        }
    }
    return out;
}

std::optional<std::u16string> utf16_from_wtf8(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        uint8_t lead = static_cast<uint8_t>(text[i]);
        size_t length;
        uint32_t cp, minimum;
        // The lead byte sets the sequence length and its payload bits. A stray continuation byte
        // (80 to BF) or a byte from F8 up matches no branch and is refused.
        if (lead < 0x80) {
            length = 1, cp = lead, minimum = 0;
        } else if ((lead & 0xe0) == 0xc0) {
            length = 2, cp = lead & 0x1f, minimum = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3, cp = lead & 0x0f, minimum = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4, cp = lead & 0x07, minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        if (text.size() - i < length) return std::nullopt;
        for (size_t k = 1; k < length; ++k) {
            uint8_t c = static_cast<uint8_t>(text[i + k]);
            if ((c & 0xc0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (c & 0x3f);
        }
        // The minimum refuses overlong forms: C0 80 decodes to 0, below 0x80. Values past
        // 0x10FFFF, such as F4 90 80 80, are refused too.
        if (cp < minimum || cp > 0x10ffff) return std::nullopt;
        // 0x1F600 minus 0x10000 is 0xF600; 0xF600 >> 10 = 0x3D gives D83D, and the low ten bits,
        // 0x200, give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xd800 | (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xdc00 | (cp & 0x3ff)));
        } else {
            out.push_back(static_cast<char16_t>(cp));  // surrogates included: WTF-8
        }
        i += length;
    }
    return out;
}

}  // namespace pack::os

// UTF-16 file-system text and the packer's UTF-8 strings, converted without loss (WTF-8): a
// surrogate with no partner, which Windows allows in a name, becomes the three bytes UTF-8 would
// give that code unit and converts back to the same unit. Such bytes are not valid UTF-8, so
// the name is refused wherever names are checked. Pure functions, used by the Windows side and
// tested natively.
#pragma once

#include <optional>
#include <string>

namespace pack::os {

std::string wtf8_from_utf16(const std::u16string& units);

// The UTF-16 units of TEXT (UTF-8, or WTF-8 as wtf8_from_utf16 makes it); nullopt for bytes that
// are neither (a stray continuation byte, an overlong form, a cut sequence).
std::optional<std::u16string> utf16_from_wtf8(const std::string& text);

}  // namespace pack::os

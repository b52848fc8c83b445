#include "pack/exe/version_resource.h"

#include <stdexcept>

#include "pack/exe/le.h"
#include "pack/text.h"

namespace pack::exe {

namespace {

constexpr uint32_t kFixedFileInfoSignature = 0xfeef04bdu;
constexpr uint32_t kFixedFileInfoVersion = 0x00010000u;
constexpr uint32_t kFileFlagsMask = 0x3f;         // VS_FFI_FILEFLAGSMASK
constexpr uint32_t kFileOsWindowsNt = 0x00040004u;  // VOS_NT_WINDOWS32
constexpr uint32_t kFileTypeApplication = 1;      // VFT_APP
constexpr uint16_t kBinaryValue = 0;
constexpr uint16_t kTextValue = 1;
// US English, Unicode (code page 1200): the language and code page the one string table is
// for, in the table's name and in the Translation entry alike.
constexpr uint16_t kLanguage = 0x0409;
constexpr uint16_t kCodePage = 1200;

std::u16string utf16(const std::string& utf8) {
    auto decoded = decode_utf8(utf8);
    if (!decoded) throw std::logic_error("version text is not UTF-8");
    return encode_utf16(*decoded);
}

void pad32(std::vector<uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

void append_text(std::vector<uint8_t>& out, const std::u16string& text) {
    for (char16_t unit : text) append16(out, unit);
    append16(out, 0);
}

// One node of the version tree: wLength, wValueLength, wType, the key in UTF-16 with its
// NUL, padding to 32 bits, the value, then every child on a 32-bit boundary. wLength covers
// all of it up to the end of the last child, without padding after it. Nodes start on 32-bit
// boundaries of the resource, so padding relative to the node's start is padding in the file.
std::vector<uint8_t> node(const std::u16string& key, uint16_t type, uint16_t value_length,
                          const std::vector<uint8_t>& value, const std::vector<std::vector<uint8_t>>& children) {
    std::vector<uint8_t> out(6, 0);
    append_text(out, key);
    pad32(out);
    out.insert(out.end(), value.begin(), value.end());
    for (const std::vector<uint8_t>& child : children) {
        pad32(out);
        out.insert(out.end(), child.begin(), child.end());
    }
    if (out.size() > 0xffff) throw std::logic_error("version resource too large");
    put16(out.data(), static_cast<uint32_t>(out.size()));
    put16(out.data() + 2, value_length);
    put16(out.data() + 4, type);
    return out;
}

std::vector<uint8_t> fixed_file_info(const VersionInfo& info) {
    std::vector<uint8_t> out;
    auto high = [](const VersionNumber& v) { return static_cast<uint32_t>(v[0]) << 16 | v[1]; };
    auto low = [](const VersionNumber& v) { return static_cast<uint32_t>(v[2]) << 16 | v[3]; };
    append32(out, kFixedFileInfoSignature);
    append32(out, kFixedFileInfoVersion);
    append32(out, high(info.file_version));
    append32(out, low(info.file_version));
    append32(out, high(info.product_version));
    append32(out, low(info.product_version));
    append32(out, kFileFlagsMask);
    append32(out, 0);  // flags: not a debug, pre-release, patched or private build
    append32(out, kFileOsWindowsNt);
    append32(out, kFileTypeApplication);
    append32(out, 0);  // subtype
    append32(out, 0);  // date, most significant part: none, so the output is reproducible
    append32(out, 0);  // date, least significant part
    return out;
}

std::u16string hex4(uint16_t v) {
    static const char digits[] = "0123456789abcdef";
    std::u16string out;
    for (int shift = 12; shift >= 0; shift -= 4) out += static_cast<char16_t>(digits[(v >> shift) & 15]);
    return out;
}

}  // namespace

std::string version_text(const VersionNumber& version) {
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) + "." +
           std::to_string(version[3]);
}

std::vector<uint8_t> version_resource(const VersionInfo& info) {
    std::vector<std::vector<uint8_t>> strings;
    for (const auto& [key, value] : info.strings) {
        std::u16string text = utf16(value);
        std::vector<uint8_t> bytes;
        append_text(bytes, text);
        // A string's wValueLength counts UTF-16 units with the terminating NUL.
        strings.push_back(node(utf16(key), kTextValue, static_cast<uint16_t>(text.size() + 1), bytes, {}));
    }
    std::vector<uint8_t> table = node(hex4(kLanguage) + hex4(kCodePage), kTextValue, 0, {}, strings);
    std::vector<uint8_t> string_file_info = node(u"StringFileInfo", kTextValue, 0, {}, {table});

    std::vector<uint8_t> translation;
    append16(translation, kLanguage);
    append16(translation, kCodePage);
    std::vector<uint8_t> var = node(u"Translation", kBinaryValue, 4, translation, {});
    std::vector<uint8_t> var_file_info = node(u"VarFileInfo", kTextValue, 0, {}, {var});

    std::vector<uint8_t> fixed = fixed_file_info(info);
    return node(u"VS_VERSION_INFO", kBinaryValue, static_cast<uint16_t>(fixed.size()), fixed,
                {string_file_info, var_file_info});
}

}  // namespace pack::exe

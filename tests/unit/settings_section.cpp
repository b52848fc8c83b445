/*
 * Builds the settings-section bytes that the fake executable exposes. Each text becomes UTF-16LE
 * units followed by a zero unit, and the texts are joined in the order spec, payload id, options.
 */
#include "tests/unit/settings_section.h"

std::string utf16le_terminated(const std::wstring& text) {
    std::string bytes;
    for (wchar_t unit : text + L'\0') {
        bytes += (char)(unit & 0xff);
        bytes += (char)((unit >> 8) & 0xff);
    }
    return bytes;
}

std::string settings_section_of(const std::wstring& spec, const std::wstring& payload_id) {
    return utf16le_terminated(spec) + utf16le_terminated(payload_id);
}

std::string settings_section_with_options(const std::wstring& spec, const std::wstring& payload_id,
                                          const std::wstring& options) {
    return settings_section_of(spec, payload_id) + utf16le_terminated(options);
}

// The settings section as the packer writes it, for a fake machine's executable.
#pragma once

#include <string>

// `text` as UTF-16LE units and a zero unit, as the section holds each of its texts.
std::string utf16le_terminated(const std::wstring& text);

// The spec, then the payload id, each as UTF-16LE units and a zero unit.
std::string settings_section_of(const std::wstring& spec, const std::wstring& payload_id);

// The same with a third text, the options (names separated by blanks).
std::string settings_section_with_options(const std::wstring& spec, const std::wstring& payload_id,
                                          const std::wstring& options);

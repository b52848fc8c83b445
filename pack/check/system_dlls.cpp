#include "pack/check/system_dlls.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace pack {

namespace {

// Lower case and sorted, so a binary search finds a name.
constexpr std::string_view kSystemDlls[] = {
#include "pack/check/system_dlls.inc"
};

constexpr bool lower_case_and_sorted() {
    for (size_t i = 0; i < std::size(kSystemDlls); ++i) {
        for (char c : kSystemDlls[i]) {
            if (c >= 'A' && c <= 'Z') return false;
        }
        if (i > 0 && !(kSystemDlls[i - 1] < kSystemDlls[i])) return false;
    }
    return true;
}
static_assert(lower_case_and_sorted(), "system_dlls.inc must be lower case, sorted, without repeats");

// System names are ASCII; other bytes stay as they are and so match nothing.
std::string ascii_lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool starts_with(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::string_view(text).substr(0, prefix.size()) == prefix;
}

}  // namespace

bool is_system_dll(const std::string& name) {
    std::string lower = ascii_lower(name);
    if (starts_with(lower, "api-ms-win-") || starts_with(lower, "ext-ms-")) return true;
    return std::binary_search(std::begin(kSystemDlls), std::end(kSystemDlls), std::string_view(lower));
}

}  // namespace pack

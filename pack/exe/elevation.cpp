#include "pack/exe/elevation.h"

#include "pack/exe/manifest.h"

namespace pack::exe {

namespace {

bool same_ascii_letters(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return i == a.size() && b[i] == 0;
}

}  // namespace

bool asks_for_elevation(const std::string& manifest) {
    // Every level counts: a manifest that names several (refused when the user gives it) asks
    // for elevation when any of them does.
    for (const std::string& level : execution_levels_of(manifest)) {
        if (same_ascii_letters(level, "requireAdministrator") || same_ascii_letters(level, "highestAvailable")) {
            return true;
        }
    }
    return false;
}

std::string elevation_level_of(const std::string& manifest) {
    std::string found;
    for (const std::string& level : execution_levels_of(manifest)) {
        if (same_ascii_letters(level, "requireAdministrator")) return "requireAdministrator";
        if (same_ascii_letters(level, "highestAvailable")) found = "highestAvailable";
    }
    return found;
}

}  // namespace pack::exe

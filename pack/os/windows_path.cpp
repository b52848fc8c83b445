// Windows path completion as text. Only operating-system independent code lives here.
#include "pack/os/windows_path.h"

#include <vector>

namespace pack::os {

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool has_drive(const std::string& path, size_t at) {
    return path.size() >= at + 2 && is_letter(path[at]) && path[at + 1] == ':';
}
bool device_prefix(const std::string& path, char which) {
    return path.size() >= 4 && is_sep(path[0]) && is_sep(path[1]) && path[2] == which && is_sep(path[3]);
}

// Components of TEXT after the root, resolved, joined with '\'.
std::string resolved(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && !is_sep(text[end])) ++end;
        std::string part = text.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : "\\") + part;
    return out;
}

// Where the root of a drive-absolute or UNC path ends: after "C:" or after "\\server\share".
size_t root_end(const std::string& path, WindowsPathKind kind) {
    if (kind == WindowsPathKind::drive_absolute) return device_prefix(path, '.') ? 6 : 2;
    size_t at = 2;
    for (int component = 0; component < 2; ++component) {
        while (at < path.size() && is_sep(path[at])) ++at;
        while (at < path.size() && !is_sep(path[at])) ++at;
    }
    return at;
}

}  // namespace

WindowsPathKind windows_path_kind(const std::string& path) {
    if (device_prefix(path, '?')) return WindowsPathKind::verbatim;
    if (device_prefix(path, '.')) {
        return has_drive(path, 4) && (path.size() == 6 || is_sep(path[6])) ? WindowsPathKind::drive_absolute
                                                                            : WindowsPathKind::verbatim;
    }
    if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1])) return WindowsPathKind::unc;
    if (has_drive(path, 0)) {
        return path.size() > 2 && is_sep(path[2]) ? WindowsPathKind::drive_absolute : WindowsPathKind::drive_relative;
    }
    if (!path.empty() && is_sep(path[0])) return WindowsPathKind::rooted;
    return WindowsPathKind::relative;
}

std::string windows_long_path(const std::string& path, const std::string& base) {
    WindowsPathKind kind = windows_path_kind(path);
    auto as_is = [](std::string out) {
        for (char& c : out) {
            if (c == '/') c = '\\';
        }
        return out;
    };
    WindowsPathKind base_kind = windows_path_kind(base);
    switch (kind) {
        case WindowsPathKind::verbatim:
            return as_is(path);
        case WindowsPathKind::drive_absolute: {
            size_t end = root_end(path, kind);
            std::string drive = path.substr(end - 2, 2);
            return "\\\\?\\" + drive + "\\" + resolved(path.substr(end));
        }
        case WindowsPathKind::unc: {
            size_t end = root_end(path, kind);
            std::string share = resolved(path.substr(2, end - 2));
            std::string rest = resolved(path.substr(end));
            return "\\\\?\\UNC\\" + share + "\\" + rest;
        }
        default:
            break;
    }
    // Completed by BASE, which must be absolute; anything else cannot be completed here.
    if (base_kind == WindowsPathKind::verbatim) {
        return kind == WindowsPathKind::relative ? as_is(base + "\\" + path) : as_is(path);
    }
    if (base_kind != WindowsPathKind::drive_absolute && base_kind != WindowsPathKind::unc) return as_is(path);
    switch (kind) {
        case WindowsPathKind::drive_relative:
            return windows_long_path(base + "\\" + path.substr(2), base);
        case WindowsPathKind::rooted:
            return windows_long_path(base.substr(0, root_end(base, base_kind)) + path, base);
        default:
            return windows_long_path(base + "\\" + path, base);
    }
}

std::string windows_absolute_path(const std::string& path, const std::string& base) {
    std::string long_path = windows_long_path(path, base);
    if (windows_path_kind(path) == WindowsPathKind::verbatim || !device_prefix(long_path, '?')) return long_path;
    if (long_path.compare(4, 4, "UNC\\") == 0) return "\\\\" + long_path.substr(8);
    return has_drive(long_path, 4) ? long_path.substr(4) : long_path;
}

}  // namespace pack::os

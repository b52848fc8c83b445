// Path text for POSIX and Windows. Only operating-system independent code lives here.
#include "pack/file_path.h"

namespace pack {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// End of the component that starts at FROM (the next separator, or the end).
size_t component_end(const std::string& path, size_t from, PathStyle style) {
    while (from < path.size() && !is_separator(path[from], style)) ++from;
    return from;
}

// Past one separator at AT, if there is one.
size_t past_separator(const std::string& path, size_t at, PathStyle style) {
    return at < path.size() && is_separator(path[at], style) ? at + 1 : at;
}

// How many leading characters of PATH are its root, the separator after it included.
size_t root_length(const std::string& path, PathStyle style) {
    // The posix root is only one leading '/'.
    if (style == PathStyle::posix) return !path.empty() && path[0] == '/' ? 1 : 0;
    auto sep = [&](size_t i) { return i < path.size() && is_separator(path[i], style); };
    if (sep(0) && sep(1)) {
        // "\\?\..." and "\\.\...": the device namespaces; what follows has a root of its own.
        if (path.size() >= 3 && (path[2] == '?' || path[2] == '.') && (path.size() == 3 || sep(3))) {
            size_t at = past_separator(path, 3, style);
            // For "\\?\UNC\srv\sh\", the server component starts at at + 4, and the root runs
            // through the share and one separator after it.
            if (path.compare(at, 3, "UNC") == 0 && sep(at + 3)) {
                size_t share = component_end(path, at + 4, style);  // server
                share = component_end(path, past_separator(path, share, style), style);
                return past_separator(path, share, style);
            }
            if (at + 1 < path.size() && is_letter(path[at]) && path[at + 1] == ':') {
                return past_separator(path, at + 2, style);
            }
            // Any other device name, such as "\\.\pipe\", forms a root together with one separator
            // after it.
            return past_separator(path, component_end(path, at, style), style);
        }
        // "\\server\share\".
        size_t end = component_end(path, 2, style);
        end = component_end(path, past_separator(path, end, style), style);
        return past_separator(path, end, style);
    }
    // "C:\x" gives 3 and the drive-relative "C:x" gives 2.
    if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') return past_separator(path, 2, style);
    // A single leading separator, as in "\x", is a root of length 1.
    return sep(0) ? 1 : 0;
}

}  // namespace

bool is_separator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

char preferred_separator(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }

std::string join_path(const std::string& folder, const std::string& rel, PathStyle style) {
    std::string tail = rel;
    char separator = preferred_separator(style);
    for (char& c : tail) {
        if (c == '/') c = separator;
    }
    if (folder.empty()) return tail;
    // Joining "C:" and "x" gives "C:x", which stays relative to the drive's current folder.
    bool bare_drive = style == PathStyle::windows && folder.size() == 2 && folder[1] == ':' && is_letter(folder[0]);
    if (is_separator(folder.back(), style) || bare_drive) return folder + tail;
    return folder + separator + tail;
}

std::string without_trailing_separators(const std::string& path, PathStyle style) {
    size_t root = root_length(path, style);
    size_t end = path.size();
    while (end > root && is_separator(path[end - 1], style)) --end;
    return path.substr(0, end);
}

std::string last_component(const std::string& path, PathStyle style) {
    size_t start = root_length(path, style);
    // The scan starts past the root, so "C:x.exe" yields "x.exe" and a bare root yields "".
    for (size_t i = start; i < path.size(); ++i) {
        if (is_separator(path[i], style)) start = i + 1;
    }
    return start < path.size() ? path.substr(start) : std::string();
}

std::string parent_folder(const std::string& path, PathStyle style) {
    size_t root = root_length(path, style);
    size_t last = std::string::npos;
    for (size_t i = root; i < path.size(); ++i) {
        if (is_separator(path[i], style)) last = i;
    }
    // No separator past the root: "C:name" gives "C:", and "name" gives ".".
    if (last == std::string::npos) return root > 0 ? path.substr(0, root) : ".";
    std::string parent = without_trailing_separators(path.substr(0, last), style);
    // If the cut text's own root reads shorter than PATH's, the result falls back to PATH's root
    // rather than going above it.
    return parent.size() < root ? path.substr(0, root) : parent;
}

}  // namespace pack

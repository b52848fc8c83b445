#include "pack/extract_dir_spec.h"

#include <vector>

#include "pack/error.h"
#include "pack/file_path.h"
#include "pack/names.h"
#include "pack/text.h"

namespace pack {

namespace {

const char* const kRunTimeNames[] = {"TEMP",      "PROGRAM", "PROGRAM_BASE", "PROGRAM_DIR", "PID",
                                     "HOME",      "CACHE_DIR", "RANDOM",     "TIME_US",     "TIME"};
const char* const kBuildTimeNames[] = {"PAYLOAD_ID", "NAME"};
// Folders only the user (or whoever may write the program's own folder) can write in.
const char* const kPrivateStarts[] = {"TEMP", "HOME", "CACHE_DIR", "PROGRAM_DIR"};
// Values that change from start to start.
const char* const kPerStartNames[] = {"PID", "TIME", "TIME_US", "RANDOM"};

// The launcher compares names without regard to the case of ASCII letters.
bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

template <size_t N>
bool one_of(const std::string& name, const char* const (&names)[N]) {
    for (const char* candidate : names) {
        if (same_name(name, candidate)) return true;
    }
    return false;
}

struct Piece {
    bool placeholder;
    std::string text;  // the literal, or the placeholder's name
};

// Splits a spec into literals and placeholders; "" or the problem with its braces.
std::string split_spec(const std::string& spec, std::vector<Piece>* pieces) {
    std::string literal;
    for (size_t i = 0; i < spec.size(); ++i) {
        if (spec[i] == '}') return "unbalanced braces: a '}' closes nothing";
        if (spec[i] != '{') {
            literal += spec[i];
            continue;
        }
        size_t close = spec.find_first_of("{}", i + 1);
        if (close == std::string::npos) return "unbalanced braces: a '{' is never closed";
        if (spec[close] == '{') return "unbalanced braces: a '{' inside a placeholder";
        if (!literal.empty()) pieces->push_back(Piece{false, literal});
        literal.clear();
        pieces->push_back(Piece{true, spec.substr(i + 1, close - i - 1)});
        i = close;
    }
    if (!literal.empty()) pieces->push_back(Piece{false, literal});
    return "";
}

std::vector<Piece> pieces_of(const std::string& spec) {
    std::vector<Piece> pieces;
    split_spec(spec, &pieces);
    return pieces;
}

// A spec's text in a message: as the user typed it, backslashes included, whatever system
// runs the packer.
std::string shown(const std::string& text) { return printable(text, PathStyle::windows); }

bool is_variable_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '(' ||
           c == ')';
}

// A spec that starts with %NAME%, the way Windows writes an environment variable: the launcher
// expands none, so the directory would be a folder named "%TEMP%" below whatever the current
// folder is. The usual ones have a placeholder of their own.
std::string environment_variable_problem(const std::string& spec, bool allow_shared) {
    if (spec[0] != '%') return "";
    size_t close = spec.find('%', 1);
    if (close == std::string::npos || close == 1) return "";
    std::string name = spec.substr(1, close - 1);
    for (char c : name) {
        if (!is_variable_character(c)) return "";
    }
    static const std::pair<const char*, const char*> kPlaceholderOf[] = {
        {"TEMP", "TEMP"}, {"TMP", "TEMP"}, {"USERPROFILE", "HOME"}, {"LOCALAPPDATA", "CACHE_DIR"}};
    std::string variable = spec.substr(0, close + 1);
    for (const auto& [known, placeholder] : kPlaceholderOf) {
        if (same_name(name, known)) {
            return "starts with " + shown(variable) + ", an environment variable, which the launcher does not expand; "
                   "write {" + placeholder + "} instead, as in {" + placeholder + "}" + shown(spec.substr(close + 1));
        }
    }
    return "starts with " + shown(variable) + ", an environment variable, which the launcher does not expand; use "
           "{TEMP}, {HOME}, {CACHE_DIR} or {PROGRAM_DIR}" +
           (allow_shared ? std::string(", or write the folder itself") : std::string());
}

// One folder name of a spec, between separators: its literal text and placeholders in order,
// and the text as typed, for messages.
struct Component {
    std::vector<Piece> pieces;
    std::string typed;
};

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The length of the root a spec that starts with literal text names before its first folder:
// a drive ("C:"), the "\\?\" prefix, or both. Their colon and question mark are the path's
// syntax, not part of a name the launcher makes.
size_t literal_root_length(const std::vector<Piece>& pieces) {
    if (pieces.empty() || pieces[0].placeholder) return 0;
    const std::string& text = pieces[0].text;
    size_t at = 0;
    if (text.size() >= 4 && is_separator(text[0]) && is_separator(text[1]) && text[2] == '?' && is_separator(text[3])) {
        at = 4;
    }
    bool drive = text.size() >= at + 2 && ((text[at] >= 'A' && text[at] <= 'Z') || (text[at] >= 'a' && text[at] <= 'z')) &&
                 text[at + 1] == ':';
    return drive ? at + 2 : at;
}

// The spec's components below its literal root, empty ones left out, split at either slash.
std::vector<Component> components_of(const std::vector<Piece>& pieces) {
    std::vector<Component> components(1);
    size_t skip = literal_root_length(pieces);
    for (const Piece& piece : pieces) {
        if (piece.placeholder) {
            components.back().pieces.push_back(piece);
            components.back().typed += "{" + piece.text + "}";
            continue;
        }
        for (size_t i = skip; i < piece.text.size(); ++i) {
            char c = piece.text[i];
            if (is_separator(c)) {
                components.emplace_back();
                continue;
            }
            Component& current = components.back();
            if (current.pieces.empty() || current.pieces.back().placeholder) current.pieces.push_back(Piece{false, ""});
            current.pieces.back().text += c;
            current.typed += c;
        }
        skip = 0;
    }
    std::vector<Component> named;
    for (Component& component : components) {
        if (!component.pieces.empty()) named.push_back(std::move(component));
    }
    return named;
}

bool has_placeholder(const Component& component) {
    for (const Piece& piece : component.pieces) {
        if (piece.placeholder) return true;
    }
    return false;
}

// NAME (literal, without dots or with one) in the shape of a short name Windows makes for a
// long one: up to eight characters ending in '~' and digits, then up to three after a dot
// ("DOCUME~1", "PROGRA~2", "LONGNA~1.EXE"). Windows finds a folder by its short name as by its
// long one.
bool looks_like_short_name(const std::u32string& name) {
    size_t dot = name.find(U'.');
    std::u32string base = name.substr(0, dot);
    if (dot != std::u32string::npos) {
        std::u32string extension = name.substr(dot + 1);
        if (extension.empty() || extension.size() > 3 || extension.find(U'.') != std::u32string::npos) return false;
    }
    size_t tilde = base.rfind(U'~');
    if (base.size() > 8 || tilde == std::u32string::npos || tilde == 0 || tilde + 1 == base.size()) return false;
    for (size_t i = tilde + 1; i < base.size(); ++i) {
        if (base[i] < U'0' || base[i] > U'9') return false;
    }
    return true;
}

// What is wrong with COMPONENT's literal text as part of a Windows folder name, by the rules
// the application's own names follow (names.h), or "". A placeholder stands for text that is
// known only on the user's machine: CON{PID} makes CON1234, a name of its own.
std::string literal_component_problem(const Component& component, bool cached) {
    const std::string named = "has a component '" + shown(component.typed) + "'";
    for (const Piece& piece : component.pieces) {
        if (piece.placeholder) continue;
        std::u32string text = *decode_utf8(piece.text);  // the whole spec is valid UTF-8
        for (char32_t c : text) {
            if (!is_forbidden_in_name(c)) continue;
            // A colon would make the launcher write into a data stream of a folder, not a folder.
            return named + " holding " + describe_character(c) + ", which Windows does not allow in a folder name" +
                   (c == U':' ? " (it names a data stream)" : "");
        }
    }
    const Piece& last = component.pieces.back();
    if (!last.placeholder && (last.text.back() == '.' || last.text.back() == ' ')) {
        return named + " ending in a " + (last.text.back() == '.' ? "dot" : "space") +
               ", which Windows drops from a folder name";
    }
    // The device is read from the name up to its first dot: CON.{PID} opens CON as CON.txt
    // does, wherever the placeholder leads.
    const Piece& first = component.pieces.front();
    bool device_part_literal =
        !has_placeholder(component) || (!first.placeholder && first.text.find('.') != std::string::npos);
    if (device_part_literal && is_device_name(*decode_utf8(first.text))) {
        return named + ", which Windows reads as a device (CON, NUL, COM1 and the like), not as a folder";
    }
    // A cached directory is found again at every start by its name; a short name finds
    // whichever folder carries it on the user's machine.
    if (cached && !has_placeholder(component) && looks_like_short_name(*decode_utf8(first.text))) {
        return named + " shaped like a short (8.3) name, which Windows resolves to whatever folder carries it; "
                       "write the folder's full name";
    }
    return "";
}

// Folders of the user's own that a per-user location holds on every Windows system, and that a
// cached directory (used again, and moved aside when its contents do not match) must not be:
// the launcher finds one there at the first start, not made by it, and refuses every start.
// NAME is the path below START, '\\' between its folders; with PREFIX any folder whose name
// starts with NAME ("OneDrive - Contoso", which the sync client names after the organisation).
struct KnownFolder {
    const char* start;
    const char* name;
    bool prefix;
};
const KnownFolder kKnownFolders[] = {
    {"HOME", "Documents", false},     {"HOME", "Desktop", false},          {"HOME", "Downloads", false},
    {"HOME", "Music", false},         {"HOME", "Pictures", false},         {"HOME", "Videos", false},
    {"HOME", "AppData", false},       {"HOME", "Favorites", false},        {"HOME", "Links", false},
    {"HOME", "Saved Games", false},   {"HOME", "Searches", false},         {"HOME", "Contacts", false},
    {"HOME", "OneDrive", true},       {"HOME", "AppData\\Local", false},   {"HOME", "AppData\\LocalLow", false},
    {"HOME", "AppData\\Roaming", false},
    {"CACHE_DIR", "Temp", false},     {"CACHE_DIR", "Microsoft", false},   {"CACHE_DIR", "Packages", false},
    {"CACHE_DIR", "Programs", false},
};

// {CACHE_DIR} is {HOME}\AppData\Local: its folders are there too.
constexpr const char* kCacheDirBelowHome = "AppData\\Local\\";

bool same_ascii_letters(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

// The folder below {CACHE_DIR} where --cache keeps the directories of every application.
std::string cache_folder_name() {
    const std::string spec = kCacheExtractDirSpec;
    size_t start = spec.find('\\') + 1;
    return spec.substr(start, spec.find('\\', start) - start);
}

// How the known folder KNOWN, below START, matches PATH (literal folders joined by '\\'): the
// folder's name as a message shows it, or "" when it does not match.
std::string known_folder_match(const std::string& start, const std::string& path, const KnownFolder& known) {
    std::string name = known.name;
    if (same_name(start, "HOME") && same_name(known.start, "CACHE_DIR")) {
        name = kCacheDirBelowHome + name;
    } else if (!same_name(start, known.start)) {
        return "";
    }
    if (known.prefix && path.size() > name.size() && path.find('\\') == std::string::npos &&
        same_ascii_letters(path.substr(0, name.size()), name)) {
        return name + path.substr(name.size());
    }
    return same_ascii_letters(path, name) ? name : "";
}

// A cached spec that is a per-user location and literal folders of the system's own or of
// ours, or "".
std::string known_folder_problem(const std::vector<Piece>& pieces, const std::vector<Component>& components) {
    if (!pieces[0].placeholder || components.size() < 2) return "";
    std::string path, typed;  // the folders below the location, '\\' between them
    for (size_t i = 1; i < components.size(); ++i) {
        if (has_placeholder(components[i])) return "";
        path += (i > 1 ? "\\" : "") + components[i].pieces[0].text;
        typed += (i > 1 ? "\\" : "") + shown(components[i].typed);
    }
    const std::string start = "{" + shown(pieces[0].text) + "}";
    const std::string own_below = "; add a folder of your application's own below it, as in " + start + "\\" +
                                  typed + "\\myapp";
    const std::string ours = cache_folder_name();
    if ((same_name(pieces[0].text, "CACHE_DIR") && same_ascii_letters(path, ours)) ||
        (same_name(pieces[0].text, "HOME") && same_ascii_letters(path, kCacheDirBelowHome + ours))) {
        return "names " + ours + ", the folder that holds the directories of every application packed with --cache" +
               own_below;
    }
    for (const KnownFolder& known : kKnownFolders) {
        std::string name = known_folder_match(pieces[0].text, path, known);
        if (name.empty()) continue;
        if (same_name(pieces[0].text, "HOME")) return "names the user's own folder " + shown(name) + own_below;
        return "names the folder " + shown(name) + " of the user's local application data, which is not " +
               "the application's own" + own_below;
    }
    return "";
}

// The same for the Linux target: the folders a desktop user's home holds, by the names the XDG
// user directories and the usual programs give them (letter case counts on Linux), and the
// cache folder's own. {CACHE_DIR} is {HOME}/.cache unless the user moved it.
const KnownFolder kLinuxKnownFolders[] = {
    {"HOME", ".cache", false},   {"HOME", ".config", false},      {"HOME", ".local", false},
    {"HOME", ".local\\share", false}, {"HOME", ".local\\state", false}, {"HOME", ".local\\bin", false},
    {"HOME", ".ssh", false},     {"HOME", ".gnupg", false},       {"HOME", ".pki", false},
    {"HOME", "Desktop", false},  {"HOME", "Documents", false},    {"HOME", "Downloads", false},
    {"HOME", "Music", false},    {"HOME", "Pictures", false},     {"HOME", "Videos", false},
    {"HOME", "Public", false},   {"HOME", "Templates", false},    {"HOME", "snap", false},
};
constexpr const char* kLinuxCacheDirBelowHome = ".cache\\";

// known_folder_problem for a Linux executable's cached spec.
std::string linux_known_folder_problem(const std::vector<Piece>& pieces, const std::vector<Component>& components) {
    if (!pieces[0].placeholder || components.size() < 2) return "";
    std::string path, typed;
    for (size_t i = 1; i < components.size(); ++i) {
        if (has_placeholder(components[i])) return "";
        path += (i > 1 ? "\\" : "") + components[i].pieces[0].text;
        typed += (i > 1 ? "/" : "") + components[i].typed;
    }
    const std::string start = "{" + pieces[0].text + "}";
    const std::string own_below = "; add a folder of your application's own below it, as in " + start + "/" + typed +
                                  "/myapp";
    const std::string ours = cache_folder_name();
    if ((same_name(pieces[0].text, "CACHE_DIR") && path == ours) ||
        (same_name(pieces[0].text, "HOME") && path == kLinuxCacheDirBelowHome + ours)) {
        return "names " + ours + ", the folder that holds the directories of every application packed with --cache" +
               own_below;
    }
    for (const KnownFolder& known : kLinuxKnownFolders) {
        if (same_name(pieces[0].text, known.start) && path == known.name) {
            std::string name = known.name;
            for (char& c : name) c = c == '\\' ? '/' : c;
            return "names the user's own folder " + name + own_below;
        }
    }
    return "";
}

std::string known_names() {
    std::string list;
    for (const char* name : kRunTimeNames) list += std::string(list.empty() ? "" : ", ") + "{" + name + "}";
    for (const char* name : kBuildTimeNames) list += std::string(", {") + name + "}";
    return list;
}

}  // namespace

// An empty or unknown placeholder among PIECES, its name as SHOW writes it, or "".
template <typename Show>
std::string placeholder_problem(const std::vector<Piece>& pieces, Show show) {
    for (const Piece& piece : pieces) {
        if (!piece.placeholder) continue;
        if (piece.text.empty()) return "empty placeholder {}";
        if (!one_of(piece.text, kRunTimeNames) && !one_of(piece.text, kBuildTimeNames)) {
            return "unknown placeholder {" + show(piece.text) + "} (known: " + known_names() + ")";
        }
    }
    return "";
}

std::string linux_extract_dir_spec_problem(const std::string& spec) {
    if (spec.empty()) return "is empty";
    if (!decode_utf8(spec)) return "is not valid UTF-8";
    std::vector<Piece> pieces;
    std::string braces = split_spec(spec, &pieces);
    if (!braces.empty()) return braces;
    std::string unknown = placeholder_problem(pieces, [](const std::string& text) { return text; });
    if (!unknown.empty()) return unknown;
    // The directory is removed or replaced with everything in it: a folder of its own below the
    // location, never the location or a folder above it. On Linux only "." and ".." climb or
    // stay; a backslash separates folders as a slash does (the stored spec has backslashes).
    std::string shape;
    for (const Piece& piece : pieces) shape += piece.placeholder ? "x" : piece.text;
    for (size_t start = 0;;) {
        size_t end = shape.find_first_of("\\/", start);
        std::string component = shape.substr(start, end - start);
        if (component == "." || component == "..") {
            return "has a '" + component + "' component; the directory must be a folder of its own";
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (!pieces[0].placeholder || !one_of(pieces[0].text, kPrivateStarts)) {
        return "must start with {TEMP}, {HOME}, {CACHE_DIR} or {PROGRAM_DIR}: the Linux launcher unpacks only below a "
               "folder of the user's own or the executable's";
    }
    const std::string start = "{" + pieces[0].text + "}";
    std::string rest = shape.substr(1);
    if (rest.find_first_not_of("\\/") == std::string::npos) {
        return "names " + start + " itself, which the launcher would remove; name a folder below it, as in " + start +
               "/myapp";
    }
    if (rest[0] != '\\' && rest[0] != '/') {
        return "names a folder beside " + start + ", not below it; put a slash after " + start + ", as in " + start +
               "/myapp";
    }
    bool cached = true;
    for (const Piece& piece : pieces) cached = cached && !(piece.placeholder && one_of(piece.text, kPerStartNames));
    return cached ? linux_known_folder_problem(pieces, components_of(pieces)) : "";
}

std::string extract_dir_spec_problem(const std::string& spec, bool allow_shared) {
    if (spec.empty()) return "is empty";
    if (!decode_utf8(spec)) return "is not valid UTF-8";
    std::string variable = environment_variable_problem(spec, allow_shared);
    if (!variable.empty()) return variable;
    std::vector<Piece> pieces;
    std::string braces = split_spec(spec, &pieces);
    if (!braces.empty()) return braces;
    std::string unknown = placeholder_problem(pieces, shown);
    if (!unknown.empty()) return unknown;
    // The directory is removed with everything in it at the end of a run: it must be a folder
    // of its own, never the location itself or a folder above it. Windows separates folders
    // with either slash, and its path completion drops the dots and spaces a component ends
    // in: "..", ".. " and "..." all climb, "." and " " stay where they are.
    std::string shape;  // the spec with each placeholder as one letter
    for (const Piece& piece : pieces) shape += piece.placeholder ? "x" : piece.text;
    for (size_t start = 0;;) {
        size_t end = shape.find_first_of("\\/", start);
        std::string component = shape.substr(start, end - start);
        if (component == "." || component == "..") {
            return "has a '" + component + "' component; the directory must be a folder of its own";
        }
        if (!component.empty() && component.find_first_not_of(". ") == std::string::npos) {
            return "has a component '" + component +
                   "' of dots and spaces only, which Windows drops or reads as '.' or '..'; the directory must be a "
                   "folder of its own";
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    bool private_start = pieces[0].placeholder && one_of(pieces[0].text, kPrivateStarts);
    if (private_start) {
        // The launcher writes these locations without a final separator; the spec gives its own.
        const std::string start = "{" + shown(pieces[0].text) + "}";
        std::string rest = shape.substr(1);
        if (rest.find_first_not_of("\\/") == std::string::npos) {
            return "names " + start + " itself, which the launcher would remove; name a folder below it, as in " + start +
                   "\\myapp";
        }
        if (rest[0] != '\\' && rest[0] != '/') {
            return "names a folder beside " + start + ", not below it; put a backslash after " + start + ", as in " +
                   start + "\\myapp";
        }
    } else if (!allow_shared) {
        return "must start with {TEMP}, {HOME}, {CACHE_DIR} or {PROGRAM_DIR}: a folder other users can write to "
               "lets them plant a DLL that the application loads (--allow-shared-extract-dir accepts it)";
    }
    // Every folder the launcher makes must be one Windows makes by that name: a spec that it
    // refuses fails at every start, and one with a colon writes into a data stream.
    bool cached = true;
    for (const Piece& piece : pieces) cached = cached && !(piece.placeholder && one_of(piece.text, kPerStartNames));
    std::vector<Component> components = components_of(pieces);
    for (const Component& component : components) {
        std::string problem = literal_component_problem(component, cached);
        if (!problem.empty()) return problem;
    }
    return cached && private_start ? known_folder_problem(pieces, components) : "";
}

bool spec_has_placeholder(const std::string& spec, const char* name) {
    for (const Piece& piece : pieces_of(spec)) {
        if (piece.placeholder && same_name(piece.text, name)) return true;
    }
    return false;
}

bool spec_starts_with(const std::string& spec, const char* name) {
    std::vector<Piece> pieces = pieces_of(spec);
    return !pieces.empty() && pieces[0].placeholder && same_name(pieces[0].text, name);
}

bool spec_is_cached(const std::string& spec) {
    for (const char* name : kPerStartNames) {
        if (spec_has_placeholder(spec, name)) return false;
    }
    return true;
}

std::string substitute_build_tokens(const std::string& spec, const std::string& payload_id, const std::string& name) {
    std::string out;
    for (const Piece& piece : pieces_of(spec)) {
        if (!piece.placeholder) {
            // Windows reads '/' as '\\'; the launcher finds folders by '\\' alone.
            for (char c : piece.text) out += c == '/' ? '\\' : c;
        } else if (same_name(piece.text, "PAYLOAD_ID")) {
            out += payload_id;
        } else if (same_name(piece.text, "NAME")) {
            out += name;
        } else {
            out += "{" + piece.text + "}";
        }
    }
    return out;
}

std::string payload_id_of_digest(const std::array<uint8_t, 32>& sha256) {
    static const char hex[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 8; ++i) {
        id += hex[sha256[i] >> 4];
        id += hex[sha256[i] & 15];
    }
    return id;
}

std::string name_of_output(const std::string& output, PathStyle style) {
    std::string base = last_component(output, style);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
}

std::string name_token_problem(const std::string& name) {
    std::optional<std::u32string> decoded = decode_utf8(name);
    if (!decoded) return "is not valid UTF-8";
    if (name.find_first_of("{}") != std::string::npos) return "holds a brace, which the launcher reads as a placeholder";
    std::string problem = component_problem(*decoded);
    return problem;
}

}  // namespace pack

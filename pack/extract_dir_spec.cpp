#include "pack/extract_dir_spec.h"

#include <vector>

#include "pack/error.h"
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

std::string known_names() {
    std::string list;
    for (const char* name : kRunTimeNames) list += std::string(list.empty() ? "" : ", ") + "{" + name + "}";
    for (const char* name : kBuildTimeNames) list += std::string(", {") + name + "}";
    return list;
}

}  // namespace

std::string extract_dir_spec_problem(const std::string& spec, bool allow_shared) {
    if (spec.empty()) return "is empty";
    if (!decode_utf8(spec)) return "is not valid UTF-8";
    std::vector<Piece> pieces;
    std::string braces = split_spec(spec, &pieces);
    if (!braces.empty()) return braces;
    for (const Piece& piece : pieces) {
        if (!piece.placeholder) continue;
        if (piece.text.empty()) return "empty placeholder {}";
        if (!one_of(piece.text, kRunTimeNames) && !one_of(piece.text, kBuildTimeNames)) {
            return "unknown placeholder {" + printable(piece.text) + "} (known: " + known_names() + ")";
        }
    }
    // The directory is removed with everything in it at the end of a run: it must be a folder
    // of its own, never the location itself or a folder above it.
    std::string literal_text;
    for (const Piece& piece : pieces) literal_text += piece.placeholder ? "x" : piece.text;
    for (size_t start = 0;;) {
        size_t end = literal_text.find('\\', start);
        std::string component = literal_text.substr(start, end - start);
        if (component == "." || component == "..") {
            return "has a '" + component + "' component; the directory must be a folder of its own";
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    bool private_start = pieces[0].placeholder && one_of(pieces[0].text, kPrivateStarts);
    if (private_start) {
        bool below = pieces.size() >= 2 && !pieces[1].placeholder && pieces[1].text[0] == '\\' &&
                     (pieces[1].text.find_first_not_of('\\') != std::string::npos || pieces.size() > 2);
        if (!below) {
            return "names {" + pieces[0].text +
                   "} itself, which the launcher would remove; name a folder below it, as in {" + pieces[0].text +
                   "}\\myapp";
        }
    } else if (!allow_shared) {
        return "must start with {TEMP}, {HOME}, {CACHE_DIR} or {PROGRAM_DIR}: a folder other users can write to "
               "lets them plant a DLL that the application loads (--allow-shared-extract-dir accepts it)";
    }
    return "";
}

bool spec_has_placeholder(const std::string& spec, const char* name) {
    for (const Piece& piece : pieces_of(spec)) {
        if (piece.placeholder && same_name(piece.text, name)) return true;
    }
    return false;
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
            out += piece.text;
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

std::string name_of_output(const std::string& output) {
    size_t slash = output.rfind('/');
    std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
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

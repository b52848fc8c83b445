/*
 * Checks and builds payload names: a relative path is split at '/', each component is decoded from
 * UTF-8 and tested against Windows rules or the Linux launcher's narrower ones, then the
 * components are joined with backslashes into UTF-16 of at most kMaxNameUnits units.
 * payload_name_problem checks a finished name the same way, component by component. CaseCollisions
 * keeps, in one map shared across its calls, the first file or folder that claimed each
 * case-folded path prefix.
 */
#include "pack/names.h"

#include <stdio.h>

#include <vector>

#include "pack/error.h"
#include "pack/os/os.h"
#include "pack/text.h"

namespace pack {

namespace {

// Only ASCII letters are raised, by 32 ('c' to 'C'), so device names match only regardless of
// ASCII case.
char32_t ascii_upper(char32_t c) { return (c >= U'a' && c <= U'z') ? c - 32 : c; }

std::string quoted(const std::u32string& component) { return "\"" + printable(encode_utf8(component)) + "\""; }

}  // namespace

bool is_forbidden_in_name(char32_t c) {
    return c < 0x20 || c == U'<' || c == U'>' || c == U':' || c == U'"' || c == U'|' || c == U'?' || c == U'*' ||
           c == U'\\' || c == U'/';
}

// In this file it is given only characters that is_forbidden_in_name or linux_component_problem
// picked, all ASCII, so the quoted branch prints one byte; the longest text, 26 characters, fits
// the buffer.
std::string describe_character(char32_t c) {
    char text[32];
    if (c < 0x20) {
        snprintf(text, sizeof text, "a control character (0x%02X)", static_cast<unsigned>(c));
    } else if (c == U'\\') {
        snprintf(text, sizeof text, "a backslash");
    } else {
        snprintf(text, sizeof text, "'%c'", static_cast<char>(c));
    }
    return text;
}

bool is_device_name(const std::u32string& component) {
    // The base is the text before the first dot, or all of it: "con .txt" becomes "con ", then
    // "CON" after trimming and raising, a device; "COM1.log" is caught by the four-character test,
    // "COM10" is not.
    std::u32string base = component.substr(0, component.find(U'.'));
    while (!base.empty() && base.back() == U' ') base.pop_back();
    for (char32_t& c : base) c = ascii_upper(c);
    if (base == U"CON" || base == U"PRN" || base == U"AUX" || base == U"NUL" || base == U"CONIN$" ||
        base == U"CONOUT$") {
        return true;
    }
    if (base.size() == 4 && (base.compare(0, 3, U"COM") == 0 || base.compare(0, 3, U"LPT") == 0)) {
        char32_t d = base[3];
        return (d >= U'0' && d <= U'9') || d == U'\u00B9' || d == U'\u00B2' || d == U'\u00B3';
    }
    return false;
}

std::string component_problem(const std::u32string& component) {
    // The order matters: "." and ".." get their own message before the trailing-dot rule, and a
    // forbidden character is reported before a trailing dot or space.
    if (component.empty()) return "empty name";
    if (component == U"." || component == U"..") return quoted(component) + " is not a file name";
    for (char32_t c : component) {
        if (is_forbidden_in_name(c)) {
            return quoted(component) + " contains " + describe_character(c) +
                   ", which Windows does not allow in a file name";
        }
    }
    if (component.back() == U'.') return quoted(component) + " ends in a dot, which Windows drops from a file name";
    if (component.back() == U' ')
        return quoted(component) + " ends in a space, which Windows drops from a file name";
    if (is_device_name(component)) return quoted(component) + " is a reserved device name on Windows";
    return "";
}

std::u16string payload_name(const std::string& rel_path, const std::string& display_path) {
    std::u32string name;
    for (const std::string& part : split(rel_path, '/')) {
        std::optional<std::u32string> component = decode_utf8(part);
        if (!component) fail(display_path, std::string("file name is not valid ") + os::file_name_encoding());
        std::string problem = component_problem(*component);
        if (!problem.empty()) fail(display_path, problem);
        // A backslash goes only between components: "a/b.txt" becomes a\b.txt.
        if (!name.empty()) name.push_back(U'\\');
        name += *component;
    }
    std::u16string units = encode_utf16(name);
    // Measured after encoding, so a character outside the Basic Multilingual Plane counts as two
    // units.
    if (units.size() > kMaxNameUnits) {
        fail(display_path, "name is " + std::to_string(units.size()) + " UTF-16 units long; at most " +
                               std::to_string(kMaxNameUnits) + " fit");
    }
    return units;
}

std::u16string linux_payload_name(const std::string& rel_path, const std::string& display_path) {
    // The whole path is decoded at once and its components are not checked here; the backslash
    // test runs on the UTF-8 bytes.
    std::optional<std::u32string> name = decode_utf8(rel_path);
    if (!name) fail(display_path, "file name is not valid UTF-8, which the Linux launcher writes names in");
    if (rel_path.find('\\') != std::string::npos) {
        fail(display_path, "file name holds a backslash, which separates folders in the payload");
    }
    for (char32_t& c : *name) {
        if (c == U'/') c = U'\\';
    }
    std::u16string units = encode_utf16(*name);
    if (units.size() > kMaxNameUnits) {
        fail(display_path, "name is " + std::to_string(units.size()) + " UTF-16 units long; at most " +
                               std::to_string(kMaxNameUnits) + " fit");
    }
    return units;
}

namespace {

std::string linux_component_problem(const std::u32string& component) {
    if (component.empty()) return "empty name component";
    if (component == U"." || component == U"..") return "name component \"" + encode_utf8(component) + "\"";
    for (char32_t c : component) {
        if (c == U'/' || c == 0) return "name component holds " + describe_character(c);
    }
    return "";
}

}  // namespace

std::string payload_name_problem(const std::u16string& name, NameRules rules) {
    if (name.empty()) return "empty name";
    if (name.size() > kMaxNameUnits) return "name longer than " + std::to_string(kMaxNameUnits) + " UTF-16 units";
    std::optional<std::u32string> text = decode_utf16(name);
    if (!text) return "name is not valid UTF-16";
    size_t start = 0;
    for (;;) {
        // At the last component end is npos and substr takes the rest; a leading, trailing or
        // doubled backslash yields an empty component, which both rule sets refuse.
        size_t end = text->find(U'\\', start);
        std::u32string component = text->substr(start, end - start);
        std::string problem =
            rules == NameRules::kLinux ? linux_component_problem(component) : component_problem(component);
        if (!problem.empty()) return problem;
        if (end == std::u32string::npos) return "";
        start = end + 1;
    }
}

void CaseCollisions::claim(const std::u32string& key, const std::string& rel_path, const std::string& display_path,
                           bool is_folder) {
    // emplace keeps the first claimant of a key. The same spelling and kind again is no collision:
    // two files in "Docs" both claim the folder "Docs". A file "a" and a folder "a" do collide.
    auto [it, inserted] = seen_.emplace(key, Seen{rel_path, display_path, is_folder});
    if (inserted) return;
    const Seen& earlier = it->second;
    if (earlier.rel_path == rel_path && earlier.is_folder == is_folder) return;
    auto name = [](bool folder, const std::string& rel) {
        return (folder ? "folder \"" : "\"") + printable(rel) + "\"";
    };
    // When the newcomer is a file, DISPLAY_PATH already names it, so only a folder is spelled out
    // in front.
    fail(display_path, (is_folder ? name(true, rel_path) + " " : std::string()) +
                           "differs only in letter case from " + name(earlier.is_folder, earlier.rel_path) +
                           "; Windows would take them for the same name");
}

// Each folder prefix is claimed as a folder under its own spelling, then the whole path as a file,
// with keys of folded components joined by '/': after "Docs/a.txt", "DOCS/b.txt" fails at its
// folder.
void CaseCollisions::add(const std::string& rel_path, const std::string& display_path) {
    std::u32string key;
    size_t start = 0;
    for (;;) {
        size_t slash = rel_path.find('/', start);
        std::optional<std::u32string> part = decode_utf8(rel_path.substr(start, slash - start));
        if (!part) fail(display_path, std::string("file name is not valid ") + os::file_name_encoding());
        key += fold_case(*part);
        if (slash == std::string::npos) {
            claim(key, rel_path, display_path, false);
            return;
        }
        claim(key, rel_path.substr(0, slash), display_path, true);
        key.push_back(U'/');
        start = slash + 1;
    }
}

}  // namespace pack

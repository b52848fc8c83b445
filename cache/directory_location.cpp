// The stored spec's directory against its location. Operating-system independent; folders and
// absolute paths come through the spec expansion and the platform seam.
//
// The packer checks the spec's text, but Windows reads more into a path than its backslashes:
// '/' separates too, and making a path absolute resolves '.' and '..' and drops the dots and
// blanks that end its last component, so "{TEMP}\x{PID}/.." or "{TEMP}\x\.. " name the
// temporary directory itself. Only the expanded, absolute directory shows what will be created
// and removed, so that is what is judged, against the location made absolute by the same call.
#include "cache/directory_location.h"

#include "launcher/directory_spec.h"
#include "launcher/failure.h"
#include "paths/bounded_text.h"
#include "paths/program_path.h"
#include "paths/spec_expansion.h"

// Folders a spec may start from, each followed by a separator and the spec's own folder.
static const wchar_t* const location_placeholders[] = {L"{TEMP}", L"{HOME}", L"{CACHE_DIR}",
                                                       L"{PROGRAM_DIR}"};
// The program's own path: a spec starting with it stays in the program's folder.
static const wchar_t* const program_placeholders[] = {L"{PROGRAM}", L"{PROGRAM_BASE}"};

static bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

static wchar_t fold_ascii(wchar_t c) { return (c >= L'a' && c <= L'z') ? (wchar_t)(c - 32) : c; }

// The length of `prefix` when `text` starts with it, letter case of ASCII aside; else 0.
static size_t starts_with_ignoring_case(const wchar_t* text, const wchar_t* prefix) {
    size_t i = 0;
    for (; prefix[i] != 0; ++i) {
        if (fold_ascii(text[i]) != fold_ascii(prefix[i])) return 0;
    }
    return i;
}

template <size_t N>
static const wchar_t* placeholder_at_start(const wchar_t* spec, const wchar_t* const (&names)[N]) {
    for (const wchar_t* name : names) {
        if (starts_with_ignoring_case(spec, name) != 0) return name;
    }
    return nullptr;
}

static bool is_drive(const wchar_t* path) {
    return ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
           path[1] == L':';
}

// Makes `location` absolute and ends it in a backslash, so that a prefix comparison stops at a
// component's end.
static void finish_location(wchar_t* location, size_t capacity) {
    make_full_path(location, capacity);
    size_t length = wcslen(location);
    if (length == 0 || location[length - 1] != L'\\') append_wide_bounded(location, L"\\", capacity);
}

// `placeholder`'s folder, a backslash after it, made absolute. The spec's own expansion wrote
// the same folder and then the spec's separator: the backslash is appended before the folder is
// made absolute so that a folder at a drive's root, which loses its backslash to the expansion
// ("C:"), stays the root rather than the drive's current directory.
static bool placeholder_location(const wchar_t* spec, const wchar_t* placeholder, wchar_t* location,
                                 size_t capacity) {
    if (!expand_spec(location, placeholder, capacity)) fail_expand_spec(spec);
    bool has_folder = location[0] != 0;
    append_wide_bounded(location, L"\\", capacity);
    finish_location(location, capacity);
    return has_folder;
}

bool directory_spec_location(const wchar_t* spec, wchar_t* location, size_t capacity) {
    const wchar_t* placeholder = placeholder_at_start(spec, location_placeholders);
    if (placeholder != nullptr) {
        bool has_folder = placeholder_location(spec, placeholder, location, capacity);
        // Without a separator the placeholder's folder runs on into the spec's text: "{TEMP}x"
        // is a sibling of the temporary directory, or, for a temporary directory at a drive's
        // root, a folder in that drive's current directory.
        return has_folder && is_separator(spec[wcslen(placeholder)]);
    }
    if (placeholder_at_start(spec, program_placeholders) != nullptr) {
        return placeholder_location(spec, L"{PROGRAM_DIR}", location, capacity);
    }
    // A spec of the user's own start (a literal path): the folder its leading literal names up
    // to the last separator. The spec's last component is its own folder, so a spec without
    // placeholders loses its trailing separators first.
    size_t length = 0;
    while (spec[length] != 0 && spec[length] != L'{' && length + 1 < capacity) {
        location[length] = spec[length];
        ++length;
    }
    bool whole = spec[length] == 0;
    // "C:\" keeps its separator: it names the drive's root, not its current directory.
    while (whole && length > 0 && is_separator(location[length - 1]) &&
           !(length == 3 && is_drive(location))) {
        --length;
    }
    while (length > 0 && !is_separator(location[length - 1])) --length;
    location[length] = 0;
    // No separator: a drive's current directory ("C:name"), or the process's ("name").
    if (length == 0 && is_drive(spec)) {
        const wchar_t drive[] = {spec[0], L':', 0};
        copy_wide_bounded(location, drive, capacity);
    } else if (length == 0) {
        copy_wide_bounded(location, L".", capacity);
    }
    finish_location(location, capacity);
    return true;
}

// The components of `path` that `count` names, each with the separator after it.
static size_t skip_components(const wchar_t* path, int count) {
    size_t i = 0;
    for (int k = 0; k < count && path[i] != 0; ++k) {
        while (path[i] != 0 && !is_separator(path[i])) ++i;
        if (path[i] != 0) ++i;
    }
    return i;
}

// The length of the root of an absolute path: "C:\", "\\server\share\", "\\?\C:\",
// "\\?\UNC\server\share\", "\\.\device\".
static size_t root_length(const wchar_t* path) {
    if (is_separator(path[0]) && is_separator(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
        is_separator(path[3])) {
        const wchar_t* rest = path + 4;
        if (is_drive(rest)) return 4 + (is_separator(rest[2]) ? 3 : 2);
        size_t unc = starts_with_ignoring_case(rest, L"UNC\\");
        if (unc != 0) return 4 + unc + skip_components(rest + unc, 2);
        return 4 + skip_components(rest, 1);
    }
    if (is_separator(path[0]) && is_separator(path[1])) return 2 + skip_components(path + 2, 2);
    if (is_drive(path)) return is_separator(path[2]) ? 3 : 2;
    return is_separator(path[0]) ? 1 : 0;
}

bool directory_is_below(const wchar_t* directory, const wchar_t* location) {
    size_t length = wcslen(location);
    if (length == 0 || location[length - 1] != L'\\') return false;
    for (size_t i = 0; i < length; ++i) {
        if (fold_ascii(directory[i]) != fold_ascii(location[i])) return false;
    }
    bool named = false;
    for (const wchar_t* c = directory + length; *c != 0;) {
        if (is_separator(*c)) {
            ++c;
            continue;
        }
        // "..." or ". " could still mean "." or ".." to a call that parses the path again.
        bool only_dots_and_blanks = true;
        for (; *c != 0 && !is_separator(*c); ++c) {
            if (*c != L'.' && *c != L' ') only_dots_and_blanks = false;
        }
        if (only_dots_and_blanks) return false;
        named = true;
    }
    if (!named) return false;
    // Below a server's name is a share, whose root is no folder of the spec's own.
    for (const wchar_t* c = directory + root_length(directory); *c != 0; ++c) {
        if (!is_separator(*c)) return true;
    }
    return false;
}

void refuse_directory_outside_location(const wchar_t* spec, const wchar_t* directory) {
    if (!directory_spec_is_stored() || wcscmp(spec, DIRECTORY_SPEC) == 0) return;
    static wchar_t location[PATH_CAPACITY];
    bool well_formed = directory_spec_location(spec, location, PATH_CAPACITY);
    if (!well_formed || !directory_is_below(directory, location)) {
        fail_directory_outside_location(spec, directory, location);
    }
}

// Pruning the old versions of a cached application. Operating-system independent.
//
// Two unrelated applications may both be packed as app.exe and share the names app-*: a version
// is taken only when its stamp carries this launcher's identity, its module path (letter case
// aside, as the file system compares it), read from the stamp's head. So versions are pruned
// when a new version runs from the path of the old one (an update in place); one started from
// elsewhere leaves the old ones. A sibling without a stamp, or whose stamp carries no identity
// (an earlier launcher wrote it), is nobody's provably: it is left alone.
//
// Among the versions taken, a sibling's age is the write time of its stamp, which the listing
// of the stamp's name reports: the stamp is written last, when that version was unpacked (or
// repaired).
#include "cache/old_versions.h"

#include <stdint.h>
#include <wctype.h>

#include "cache/cache_siblings.h"
#include "paths/bounded_text.h"
#include "cache/cache_stamp.h"
#include "cache/cache_stamp_name.h"
#include "platform/os.h"

enum {
    PAYLOAD_ID_DIGITS = 16,
    // "-" and the payload id after the name.
    VERSION_SUFFIX_LENGTH = 1 + PAYLOAD_ID_DIGITS,
    // Siblings removed by one start at most; any beyond are left for the next start.
    REMOVALS_PER_START = 16,
};

static const wchar_t cache_option_start[] = L"{CACHE_DIR}\\tarvos-onefile\\";
static const int64_t no_stamp = INT64_MIN;

static bool is_hex_digit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

static bool all_hex(const wchar_t* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (!is_hex_digit(text[i])) return false;
    }
    return true;
}

bool spec_keeps_newest_versions(const wchar_t* spec, const wchar_t* payload_id) {
    size_t start = wcslen(cache_option_start);
    size_t length = wcslen(spec);
    if (wcsncmp(spec, cache_option_start, start) != 0) return false;
    if (wcslen(payload_id) != PAYLOAD_ID_DIGITS || !all_hex(payload_id, PAYLOAD_ID_DIGITS)) return false;
    // A name of at least one unit, then the suffix.
    if (length < start + 1 + VERSION_SUFFIX_LENGTH) return false;
    const wchar_t* dash = spec + length - VERSION_SUFFIX_LENGTH;
    if (*dash != L'-' || wcscmp(dash + 1, payload_id) != 0) return false;
    for (const wchar_t* c = spec + start; c < dash; ++c) {
        if (*c == L'\\' || *c == L'/' || *c == L'{' || *c == L'}') return false;
    }
    return true;
}

// Whether `a` and `b` hold the same `length` units, letter case aside, as the file system
// compares names.
static bool same_units(const wchar_t* a, const wchar_t* b, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (towupper((wint_t)a[i]) != towupper((wint_t)b[i])) return false;
    }
    return true;
}

// Whether the listed `found` is another version of the application whose directory is named
// `own`: a directory (not a link to one elsewhere, whose removal would reach into what it
// points to) named like `own` in all but the 16 hex digits.
static bool is_other_version(const os_found_file* found, const wchar_t* own, size_t own_length) {
    if ((found->attributes & OS_FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    if ((found->attributes & OS_FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
    if (wcslen(found->name) != own_length) return false;
    size_t name_length = own_length - PAYLOAD_ID_DIGITS;  // the name and its "-"
    if (!same_units(found->name, own, name_length)) return false;
    if (!all_hex(found->name + name_length, PAYLOAD_ID_DIGITS)) return false;
    return !same_units(found->name, own, own_length);
}

// Whether the listed `found` is a sibling of some version of the application whose directory
// is named `own` (this one's included): "{NAME}-" and 16 hex digits, then ".new-" or ".old-"
// and a random component.
static bool is_version_sibling(const os_found_file* found, const wchar_t* own, size_t own_length) {
    size_t name_length = own_length - PAYLOAD_ID_DIGITS;  // the name and its "-"
    if (!is_sibling_name(found->name, found->name, own_length)) return false;
    return same_units(found->name, own, name_length) && all_hex(found->name + name_length, PAYLOAD_ID_DIGITS);
}

static wchar_t folder[PATH_CAPACITY];
static wchar_t search_path[PATH_CAPACITY];
static wchar_t sibling[PATH_CAPACITY];
static wchar_t newest[OS_FOUND_NAME_CAPACITY];
static wchar_t removals[REMOVALS_PER_START][OS_FOUND_NAME_CAPACITY];
static int removal_count;
// The versions renamed aside, each held open for deletion since it was proven a start's, waiting
// for their removal.
static wchar_t aside_name[PATH_CAPACITY];
static os_handle set_aside[REMOVALS_PER_START];
static int set_aside_count;
// Siblings of starts that may have died, to be removed unless a live start holds them.
static wchar_t dead_siblings[REMOVALS_PER_START][OS_FOUND_NAME_CAPACITY];
static int dead_sibling_count;
// The identity of the launcher that prunes, and one read from a sibling's stamp.
static wchar_t own_identity[PATH_CAPACITY];
static wchar_t found_identity[PATH_CAPACITY];

// Whether the sibling `name` in `folder` is a version of this application: its stamp carries
// this launcher's identity.
static bool is_own_application(const wchar_t* name) {
    copy_wide_bounded(search_path, folder, PATH_CAPACITY);
    append_wide_bounded(search_path, L"\\", PATH_CAPACITY);
    append_wide_bounded(search_path, name, PATH_CAPACITY);
    if (!stamp_read_identity(search_path, found_identity, PATH_CAPACITY)) return false;
    size_t length = wcslen(own_identity);
    return length > 0 && wcslen(found_identity) == length && same_units(found_identity, own_identity, length);
}

// The write time of the stamp of the sibling `name` in `folder`, or no_stamp.
static int64_t stamp_time(const wchar_t* name) {
    copy_wide_bounded(search_path, folder, PATH_CAPACITY);
    append_wide_bounded(search_path, L"\\", PATH_CAPACITY);
    append_wide_bounded(search_path, name, PATH_CAPACITY);
    append_wide_bounded(search_path, L"\\" CACHE_STAMP_NAME, PATH_CAPACITY);
    os_found_file stamp;
    os_handle search = os_find_first_file(search_path, &stamp);
    if (search == OS_INVALID_HANDLE) return no_stamp;
    os_find_close(search);
    return (stamp.attributes & OS_FILE_ATTRIBUTE_DIRECTORY) != 0 ? no_stamp : stamp.write_time;
}

static void mark_for_removal(const wchar_t* name) {
    if (removal_count < REMOVALS_PER_START) copy_wide_bounded(removals[removal_count++], name, OS_FOUND_NAME_CAPACITY);
}

void set_aside_old_versions(const wchar_t* directory, const wchar_t* identity) {
    set_aside_count = 0;
    dead_sibling_count = 0;
    copy_wide_bounded(own_identity, identity, PATH_CAPACITY);
    const wchar_t* last_separator = wcsrchr(directory, L'\\');
    if (last_separator == nullptr) return;
    const wchar_t* own = last_separator + 1;
    size_t own_length = wcslen(own);
    if (own_length <= VERSION_SUFFIX_LENGTH || own_length >= OS_FOUND_NAME_CAPACITY) return;

    size_t folder_length = (size_t)(last_separator - directory);
    wmemcpy(folder, directory, folder_length);
    folder[folder_length] = 0;
    // "{NAME}-*": the system's own matching narrows the listing to this application's names.
    wchar_t pattern[PATH_CAPACITY];
    wmemcpy(pattern, directory, folder_length + 1 + own_length - PAYLOAD_ID_DIGITS);
    pattern[folder_length + 1 + own_length - PAYLOAD_ID_DIGITS] = 0;
    append_wide_bounded(pattern, L"*", PATH_CAPACITY);

    // One pass over the listing: the newest sibling so far is kept aside, every older one is
    // marked. The removals wait until the listing is closed, so that the folder does not change
    // under it.
    removal_count = 0;
    bool have_newest = false;
    int64_t newest_time = no_stamp;
    os_found_file found;
    os_handle search = os_find_first_file(pattern, &found);
    if (search == OS_INVALID_HANDLE) return;
    do {
        if (is_version_sibling(&found, own, own_length)) {
            if (dead_sibling_count < REMOVALS_PER_START) {
                copy_wide_bounded(dead_siblings[dead_sibling_count++], found.name, OS_FOUND_NAME_CAPACITY);
            }
            continue;
        }
        if (!is_other_version(&found, own, own_length) || !is_own_application(found.name)) continue;
        int64_t time = stamp_time(found.name);
        if (!have_newest) {
            copy_wide_bounded(newest, found.name, OS_FOUND_NAME_CAPACITY);
            newest_time = time;
            have_newest = true;
        } else if (time > newest_time || (time == newest_time && wcscmp(found.name, newest) > 0)) {
            mark_for_removal(newest);
            copy_wide_bounded(newest, found.name, OS_FOUND_NAME_CAPACITY);
            newest_time = time;
        } else {
            mark_for_removal(found.name);
        }
    } while (os_find_next_file(search, &found));
    os_find_close(search);

    for (int i = 0; i < removal_count; ++i) {
        copy_wide_bounded(sibling, folder, PATH_CAPACITY);
        append_wide_bounded(sibling, L"\\", PATH_CAPACITY);
        append_wide_bounded(sibling, removals[i], PATH_CAPACITY);
        // Taken for deletion and renamed on that handle first: a version that is running holds
        // its directory, and the open fails rather than remove part of it; what is removed no
        // longer carries a name that a start would take for a version; and what is proven a
        // start's is what is renamed and removed, through the one handle.
        os_handle held = os_open_directory_held(sibling, true);
        if (held == OS_INVALID_HANDLE) continue;
        name_beside(aside_name, sibling, L".old-");
        if (made_by_a_start(held, sibling) && os_rename_held(held, aside_name)) {
            set_aside[set_aside_count++] = held;
        } else {
            os_close_handle(held);
        }
    }
}

void remove_set_aside_versions(void) {
    for (int i = 0; i < set_aside_count; ++i) {
        remove_held_tree(set_aside[i]);
        os_close_handle(set_aside[i]);
    }
    set_aside_count = 0;
    for (int i = 0; i < dead_sibling_count; ++i) {
        copy_wide_bounded(sibling, folder, PATH_CAPACITY);
        append_wide_bounded(sibling, L"\\", PATH_CAPACITY);
        append_wide_bounded(sibling, dead_siblings[i], PATH_CAPACITY);
        remove_if_dead(sibling);
    }
    dead_sibling_count = 0;
}

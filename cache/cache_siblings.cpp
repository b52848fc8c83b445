// Names beside a cached directory, what a start made, and its removal. Operating-system
// independent.
#include "cache/cache_siblings.h"

#include <wctype.h>

#include "paths/bounded_text.h"
#include "paths/program_path.h"
#include "paths/random_component.h"
#include "cache/cache_stamp.h"
#include "platform/os.h"

enum {
    REMOVAL_RETRIES = 20,
    REMOVAL_PAUSE_MS = 100,
    // ".new-" or ".old-", then the random component.
    SIBLING_SUFFIX_LENGTH = 5 + RANDOM_COMPONENT_CAPACITY - 1,
    DEAD_SIBLINGS_PER_START = 16,
};

void name_beside(wchar_t* out, const wchar_t* directory, const wchar_t* infix) {
    wchar_t component[RANDOM_COMPONENT_CAPACITY];
    generate_random_component(component);
    copy_wide_bounded(out, directory, PATH_CAPACITY);
    append_wide_bounded(out, infix, PATH_CAPACITY);
    append_wide_bounded(out, component, PATH_CAPACITY);
}

void remove_held_tree(os_handle held) {
    if (os_remove_tree_held(held, CACHE_STAMP_NAME)) return;
    for (int retry = 0; retry < REMOVAL_RETRIES; ++retry) {
        os_sleep(REMOVAL_PAUSE_MS);
        if (os_remove_tree_held(held, CACHE_STAMP_NAME)) return;
    }
}

uint32_t launcher_volume(void) {
    os_handle file = os_open_for_final_path(get_program_path(false));
    if (file == OS_INVALID_HANDLE) return 0;
    os_file_identity identity;
    bool known = os_get_file_identity(file, &identity);
    os_close_handle(file);
    return known ? identity.volume : 0;
}

bool made_by_a_start(os_handle held, const wchar_t* path) {
    os_file_identity identity;
    if (!os_get_file_identity(held, &identity) || is_link(path, &identity) ||
        (identity.attributes & OS_FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return false;
    }
    // A volume without access lists has no owners: there the cache is used only on the
    // launcher's own volume (cached_sequence.cpp), and only there is it removed.
    int privacy = os_directory_privacy(held);
    bool private_enough = privacy == OS_PRIVATE ||
                          (privacy == OS_NO_ACCESS_LISTS && identity.volume != 0 && identity.volume == launcher_volume());
    return private_enough && stamp_marks_making(held);
}

bool is_sibling_name(const wchar_t* name, const wchar_t* base, size_t base_length) {
    if (wcslen(name) != base_length + SIBLING_SUFFIX_LENGTH) return false;
    for (size_t i = 0; i < base_length; ++i) {
        if (towupper((wint_t)name[i]) != towupper((wint_t)base[i])) return false;
    }
    return wcsncmp(name + base_length, L".new-", 5) == 0 || wcsncmp(name + base_length, L".old-", 5) == 0;
}

bool is_link(const wchar_t* path, const os_file_identity* identity) {
    if (identity != nullptr && (identity->attributes & OS_FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
    uint32_t attributes = os_get_file_attributes(path);
    return attributes != OS_INVALID_FILE_ATTRIBUTES && (attributes & OS_FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

static uint32_t holder_patience_ms;

void wait_for_holders(uint32_t milliseconds) { holder_patience_ms = milliseconds; }

void remove_if_dead(const wchar_t* path) {
    // A live start holds its sibling open without delete sharing from the moment it made it
    // until it renames it into place: this open fails for it, and for what is gone already.
    // What this open proves dead is removed through this very handle: nothing can take its
    // place at the name between the proof and the removal.
    os_handle held = os_open_directory_held(path, true);
    for (uint32_t waited = 0; held == OS_INVALID_HANDLE && os_last_error() == OS_ERROR_SHARING_VIOLATION &&
                              waited < holder_patience_ms;
         waited += REMOVAL_PAUSE_MS) {
        os_sleep(REMOVAL_PAUSE_MS);
        held = os_open_directory_held(path, true);
    }
    if (held == OS_INVALID_HANDLE) return;
    if (made_by_a_start(held, path)) remove_held_tree(held);
    os_close_handle(held);
}

void remove_dead_siblings(const wchar_t* directory) {
    static wchar_t pattern[PATH_CAPACITY];
    static wchar_t dead[DEAD_SIBLINGS_PER_START][OS_FOUND_NAME_CAPACITY];
    static wchar_t path[PATH_CAPACITY];
    const wchar_t* last_separator = wcsrchr(directory, L'\\');
    if (last_separator == nullptr) return;
    const wchar_t* own = last_separator + 1;
    size_t own_length = wcslen(own);
    copy_wide_bounded(pattern, directory, PATH_CAPACITY);
    append_wide_bounded(pattern, L".*", PATH_CAPACITY);
    int count = 0;
    os_found_file found;
    os_handle search = os_find_first_file(pattern, &found);
    if (search == OS_INVALID_HANDLE) return;
    do {
        if (count < DEAD_SIBLINGS_PER_START && is_sibling_name(found.name, own, own_length)) {
            copy_wide_bounded(dead[count++], found.name, OS_FOUND_NAME_CAPACITY);
        }
    } while (os_find_next_file(search, &found));
    os_find_close(search);
    // The removals wait until the listing is closed, so that the folder does not change under it.
    size_t folder_length = (size_t)(last_separator - directory) + 1;
    for (int i = 0; i < count; ++i) {
        wmemcpy(path, directory, folder_length);
        path[folder_length] = 0;
        append_wide_bounded(path, dead[i], PATH_CAPACITY);
        remove_if_dead(path);
    }
}

// Names beside a cached directory and their removal. Operating-system independent.
#include "launcher/cache_siblings.h"

#include <wctype.h>

#include "paths/bounded_text.h"
#include "paths/random_component.h"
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

bool directory_exists(const wchar_t* path) {
    uint32_t attributes = os_get_file_attributes(path);
    return attributes != OS_INVALID_FILE_ATTRIBUTES && (attributes & OS_FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void remove_tree(const wchar_t* directory) {
    // The tree removal takes a list of paths ending in two zero units.
    wchar_t removal_list[PATH_CAPACITY + 1];
    size_t length = wcslen(directory);
    wmemcpy(removal_list, directory, length);
    removal_list[length] = 0;
    removal_list[length + 1] = 0;
    os_remove_directory_tree(removal_list);
    for (int retry = 0; retry < REMOVAL_RETRIES && directory_exists(directory); ++retry) {
        os_sleep(REMOVAL_PAUSE_MS);
        os_remove_directory_tree(removal_list);
    }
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

void remove_if_dead(const wchar_t* path) {
    // A link goes as a link, in place: what it points to is not ours, and a move could take
    // the target along where the system opens it through the link.
    if (is_link(path, nullptr)) {
        os_remove_link(path, os_get_file_attributes(path));
        return;
    }
    // A live start holds its sibling open without delete sharing from the moment it made it
    // until it renames it into place: this open fails for it, and for what is gone already.
    os_handle held = os_open_directory_held(path, true);
    if (held == OS_INVALID_HANDLE) return;
    os_file_identity identity;
    bool known = os_get_file_identity(held, &identity);
    os_close_handle(held);
    if (!known) return;
    if (is_link(path, &identity)) {
        os_remove_link(path, identity.attributes);
    } else {
        remove_tree(path);
    }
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

// Names beside a cached directory and their removal. Operating-system independent.
#include "launcher/cache_siblings.h"

#include "paths/bounded_text.h"
#include "paths/random_component.h"
#include "platform/os.h"

enum {
    REMOVAL_RETRIES = 20,
    REMOVAL_PAUSE_MS = 100,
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

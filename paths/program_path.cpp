// Program path resolution. Operating-system independent; the path queries come through the
// platform seam.
#include "paths/program_path.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/failure.h"
#include "paths/bounded_text.h"
#include "paths/program_path_internal.h"
#include "platform/os.h"

static wchar_t resolved_program_path[PROGRAM_PATH_CAPACITY];
static wchar_t unresolved_program_path[PROGRAM_PATH_CAPACITY];

const wchar_t* get_program_path(bool resolve) {
    wchar_t* cache = resolve ? resolved_program_path : unresolved_program_path;
    if (cache[0] != 0) return cache;
    // GetModuleFileNameW cuts a long path short without failing and reports the buffer's
    // size; a cut path names another file, so it ends the run like a failed call.
    uint32_t length = os_get_module_file_name(cache, PROGRAM_PATH_CAPACITY);
    if (length == 0 || length >= PROGRAM_PATH_CAPACITY) fail_abort();
    resolve_final_path(cache, cache, PROGRAM_PATH_CAPACITY, resolve);
    if (resolve) shorten_directory_part(cache, PROGRAM_PATH_CAPACITY);
    return cache;
}

static bool starts_with(const wchar_t* text, const wchar_t* prefix) {
    return wcsncmp(text, prefix, wcslen(prefix)) == 0;
}

void resolve_final_path(wchar_t* destination, const wchar_t* source, size_t capacity,
                        bool resolve) {
    if (!resolve) {
        copy_wide_bounded(destination, source, capacity);
        return;
    }
    // The source as passed in: the prefix rule compares with it after the destination, which
    // may be the same buffer, has been overwritten.
    static wchar_t original[PROGRAM_PATH_CAPACITY];
    copy_wide_bounded(original, source, PROGRAM_PATH_CAPACITY);
    os_handle file = os_open_for_final_path(original);
    copy_wide_bounded(destination, original, capacity);
    if (file == OS_INVALID_HANDLE) return;
    uint32_t length = os_get_final_path_name(file, destination, (uint32_t)capacity);
    os_close_handle(file);
    if (length >= capacity) fail_abort();
    // Without a final path the copy of the source takes its place, and the prefix rules apply
    // to it all the same: a launcher started as \\?\C:\x\app.exe still compares as C:\x\app.exe.
    if (length == 0) copy_wide_bounded(destination, original, capacity);
    // The final path comes as \\?\C:\dir\file or \\?\UNC\server\share\file.
    if (starts_with(destination, L"\\\\?\\") &&
        (wcscmp(destination + 4, original) == 0 || destination[5] == L':')) {
        memmove(destination, destination + 4, (wcslen(destination + 4) + 1) * sizeof(wchar_t));
    }
    if (starts_with(destination, L"\\\\?\\UNC\\")) {
        // Keep the prefix's last backslash and put one before it: \\server\share\file.
        memmove(destination + 1, destination + 7, (wcslen(destination + 7) + 1) * sizeof(wchar_t));
        destination[0] = L'\\';
    }
}

void shorten_directory_part(wchar_t* path, size_t capacity) {
    wchar_t* last_component = nullptr;
    wchar_t* last_backslash = path[0] != 0 ? wcsrchr(path, L'\\') : nullptr;
    if (last_backslash != nullptr) {
        *last_backslash = 0;
        last_component = duplicate_wide(last_backslash + 1);
        if (last_component == nullptr) fail_abort();
    }
    uint32_t size = os_get_short_path_name(path, nullptr, 0);
    if (size != 0) {
        wchar_t* short_form = (wchar_t*)malloc((size + 1) * sizeof(wchar_t));
        if (short_form == nullptr) fail_abort();
        uint32_t length = os_get_short_path_name(path, short_form, size + 1);
        if (length > size) fail_abort();
        // A directory that went away between the two calls keeps its long form.
        if (length != 0) copy_wide_bounded(path, short_form, capacity);
        free(short_form);
    }
    if (last_component != nullptr) {
        append_wide_bounded(path, L"\\", capacity);
        append_wide_bounded(path, last_component, capacity);
        free(last_component);
    }
}

void make_full_path(wchar_t* path, size_t capacity) {
    static wchar_t scratch[PATH_CAPACITY];
    if (capacity > PATH_CAPACITY) fail_abort();
    uint32_t length = os_get_full_path_name(path, (uint32_t)capacity, scratch);
    if (length == 0 || length >= capacity) fail_abort();
    copy_wide_bounded(path, scratch, capacity);
}

void forget_program_paths(void) {
    resolved_program_path[0] = 0;
    unresolved_program_path[0] = 0;
}

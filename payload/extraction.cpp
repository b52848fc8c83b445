// File extraction and directory creation. Operating-system independent; files and directories
// come through the platform seam.
#include "payload/extraction.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/failure.h"
#include "launcher/run_state.h"
#include "paths/bounded_text.h"
#include "paths/spec_expansion.h"
#include "payload/extraction_internal.h"
#include "payload/payload_reader.h"
#include "platform/os.h"

wchar_t entry_name[ENTRY_NAME_CAPACITY];
wchar_t entry_path[PATH_CAPACITY];
uint64_t entry_size;

static uint8_t copy_buffer[COPY_CHUNK_SIZE];

// Directories known to exist, in the order they became known; never freed during the run.
static wchar_t* created_directories[CREATED_DIRECTORY_LIMIT];
static size_t created_directory_count;

bool read_entry_name(void) {
    for (size_t i = 0; i < ENTRY_NAME_CAPACITY; ++i) {
        uint8_t unit[2];
        read_payload_bytes(unit, 2);
        entry_name[i] = (wchar_t)(unit[0] | (unit[1] << 8));
        if (entry_name[i] == 0) return i > 0;
    }
    // No terminator within the buffer: nothing is stored beyond it.
    fail_abort();
}

bool build_entry_path(void) {
    copy_wide_bounded(entry_path, extraction_directory, PATH_CAPACITY);
    append_wide_bounded(entry_path, L"\\", PATH_CAPACITY);
    append_wide_bounded(entry_path, entry_name, PATH_CAPACITY);
    if (main_module_path[0] != 0) return false;
    copy_wide_bounded(main_module_path, entry_path, PATH_CAPACITY);
    return true;
}

void write_entry_file(void) {
    uint8_t size_bytes[8];
    read_payload_bytes(size_bytes, 8);
    uint64_t size = 0;
    for (int i = 7; i >= 0; --i) size = (size << 8) | size_bytes[i];
    entry_size = size;

    // A directory that cannot be made shows up as a file that cannot be created.
    create_parent_directories(entry_path);
    os_handle file = os_create_file_for_writing(entry_path);
    if (file == OS_INVALID_HANDLE) fail_open_for_writing(entry_path);
    while (size > 0) {
        uint32_t chunk = size < COPY_CHUNK_SIZE ? (uint32_t)size : (uint32_t)COPY_CHUNK_SIZE;
        read_payload_bytes(copy_buffer, chunk);
        if (!os_write_file(file, copy_buffer, chunk)) fail_unpack();
        size -= chunk;
    }
    os_close_handle(file);
}

// Position of the last backslash of `path`, not counting its first character; 0 when none.
static size_t last_separator(const wchar_t* path) {
    for (size_t i = wcslen(path); i-- > 1;) {
        if (path[i] == L'\\') return i;
    }
    return 0;
}

bool create_parent_directories(const wchar_t* path) {
    // The walk keeps one copy of the path and remembers where it cut it, instead of a path
    // buffer per level of recursion. Every backslash but the first unit's is a cut, so runs of
    // backslashes give a path of 4095 units up to 4094 levels.
    static wchar_t directory[PATH_CAPACITY];
    static size_t cuts[PATH_CAPACITY];
    copy_wide_bounded(directory, path, PATH_CAPACITY);

    // Upward: each level cuts at its last backslash and makes its first attempt.
    size_t levels = 0;
    bool found = false;
    for (;;) {
        size_t cut = last_separator(directory);
        if (cut == 0) break;  // nothing above: this level counts as done
        directory[cut] = 0;
        cuts[levels++] = cut;
        if (create_directory_cached(directory)) {
            found = true;
            break;
        }
    }

    // Downward: every level whose first attempt failed makes its second and last one, the
    // outermost level's result being the answer.
    size_t level = found ? levels - 1 : levels;
    if (found && level >= 1) directory[cuts[level]] = L'\\';
    bool result = true;
    for (; level >= 1; --level) {
        result = create_directory_cached(directory);
        if (level > 1) directory[cuts[level - 1]] = L'\\';
    }
    return result;
}

static bool is_known_directory(const wchar_t* directory) {
    for (size_t i = 0; i < created_directory_count; ++i) {
        if (wcscmp(created_directories[i], directory) == 0) return true;
    }
    return false;
}

static void remember_directory(const wchar_t* directory) {
    if (created_directory_count >= CREATED_DIRECTORY_LIMIT) return;
    wchar_t* copy = duplicate_wide(directory);
    // A directory that cannot be remembered is only looked up again later.
    if (copy != nullptr) created_directories[created_directory_count++] = copy;
}

bool create_directory_cached(const wchar_t* directory) {
    if (created_directory_count == 0) {
        static wchar_t home[PATH_CAPACITY];
        if (!expand_spec(home, L"{HOME}", PATH_CAPACITY)) fail_expand_spec(L"{HOME}");
        remember_directory(home);
    }
    if (is_known_directory(directory)) return true;
    // A drive such as C: is neither created nor remembered.
    if (wcslen(directory) == 2 && directory[1] == L':') return true;
    bool exists = os_create_directory(directory) || os_last_error() == OS_ERROR_ALREADY_EXISTS;
    if (exists) remember_directory(directory);
    return exists;
}

void forget_created_directories(void) {
    for (size_t i = 0; i < created_directory_count; ++i) free(created_directories[i]);
    created_directory_count = 0;
}

// File extraction and directory creation. Operating-system independent; files and directories
// come through the platform seam.
#include "payload/extraction.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "cache/cache_stamp.h"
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
// Each copy carries its length and a hash of its text, so that looking a path up compares
// whole texts only where both agree: every entry's lookup walks the list, and the paths in it
// share the extraction directory as a long common prefix.
struct known_directory {
    wchar_t* path;
    size_t length;
    uint32_t hash;
};
static known_directory created_directories[CREATED_DIRECTORY_LIMIT];
static size_t created_directory_count;
// The list entry that the last create_directory_cached found or added, plus one; 0 when that
// directory is not in the list. The last call of every walk is for the walked path's own
// directory, so this names the previous file's folder.
static size_t last_directory;

// Position of the last backslash of `path`, not counting its first character; 0 when none.
static size_t last_separator(const wchar_t* path) {
    for (size_t i = wcslen(path); i-- > 1;) {
        if (path[i] == L'\\') return i;
    }
    return 0;
}

// Whether the folder of `path` is the list entry the previous walk ended at. Then a walk would
// find it at its first look-up and call nothing: entries of one folder come one after another,
// and each of them after the first is spared the walk's copy, hash and list search.
static bool in_last_directory(const wchar_t* path) {
    if (last_directory == 0) return false;
    size_t cut = last_separator(path);
    const known_directory& known = created_directories[last_directory - 1];
    return cut != 0 && known.length == cut && wmemcmp(known.path, path, cut) == 0;
}

bool read_entry_name(void) {
    size_t i = 0;
    uint8_t unit[2];
    for (;;) {
        // Units that lie whole in the reader's window are taken from there in one go; a unit
        // that straddles the window's end, or one that needs decoding first, comes through an
        // ordinary request. Either way the decoder runs exactly when a request per unit would
        // make it run.
        const uint8_t* at = nullptr;
        uint32_t units = payload_bytes_at_hand(&at) / 2;
        bool requested = units == 0;
        if (requested) {
            read_payload_bytes(unit, 2);
            at = unit;
            units = 1;
        }
        for (uint32_t k = 0; k < units; ++k) {
            entry_name[i] = (wchar_t)(at[2 * k] | (at[2 * k + 1] << 8));
            if (entry_name[i] == 0) {
                if (!requested) skip_payload_bytes(2 * (k + 1));
                return i > 0;
            }
            // No terminator within the buffer: nothing is stored beyond it.
            if (++i == ENTRY_NAME_CAPACITY) fail_abort();
        }
        if (!requested) skip_payload_bytes(2 * units);
    }
}

bool build_entry_path(void) {
    size_t directory_length = wcslen(extraction_directory);
    size_t name_length = wcslen(entry_name);
    if (directory_length + 1 + name_length < PATH_CAPACITY) {
        // The join fits: exactly what the bounded steps below write, one copy per part.
        wmemcpy(entry_path, extraction_directory, directory_length);
        entry_path[directory_length] = L'\\';
        wmemcpy(entry_path + directory_length + 1, entry_name, name_length + 1);
    } else {
        copy_wide_bounded(entry_path, extraction_directory, PATH_CAPACITY);
        append_wide_bounded(entry_path, L"\\", PATH_CAPACITY);
        append_wide_bounded(entry_path, entry_name, PATH_CAPACITY);
    }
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
    if (!in_last_directory(entry_path)) create_parent_directories(entry_path);
    os_handle file = os_create_file_for_writing(entry_path);
    if (file == OS_INVALID_HANDLE) fail_open_for_writing(entry_path);
    while (size > 0) {
        uint32_t chunk = size < COPY_CHUNK_SIZE ? (uint32_t)size : (uint32_t)COPY_CHUNK_SIZE;
        // Straight from the reader's window when the chunk lies there whole: the same chunks
        // and writes as through the copy buffer, without copying the payload once more.
        const void* bytes = read_payload_view(copy_buffer, chunk);
        if (!os_write_file(file, bytes, chunk)) fail_unpack();
        size -= chunk;
    }
    os_close_handle(file);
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

// FNV-1a over the text's units; sets *length to the text's length.
static uint32_t hash_of(const wchar_t* text, size_t* length) {
    uint32_t hash = 2166136261u;
    size_t n = 0;
    for (; text[n] != 0; ++n) hash = (hash ^ (uint32_t)text[n]) * 16777619u;
    *length = n;
    return hash;
}

// The list entry equal to `directory`, plus one; 0 when there is none.
static size_t known_directory_index(const wchar_t* directory) {
    size_t length = 0;
    uint32_t hash = hash_of(directory, &length);
    for (size_t i = 0; i < created_directory_count; ++i) {
        const known_directory& known = created_directories[i];
        if (known.length == length && known.hash == hash &&
            wmemcmp(known.path, directory, length) == 0) {
            return i + 1;
        }
    }
    return 0;
}

// Adds a copy of `directory` to the list; returns its entry plus one, 0 when it was not added.
static size_t remember_directory(const wchar_t* directory) {
    if (created_directory_count >= CREATED_DIRECTORY_LIMIT) return 0;
    wchar_t* copy = duplicate_wide(directory);
    // A directory that cannot be remembered is only looked up again later.
    if (copy == nullptr) return 0;
    known_directory& known = created_directories[created_directory_count++];
    known.path = copy;
    known.hash = hash_of(copy, &known.length);
    return created_directory_count;
}

// Makes the extraction directory new and holds it until its removal (the plain way, which
// keeps it from being swapped and lets the application use it as an installed folder), in one
// call: the handle is the directory made, and nobody can put another in its place in between.
// A directory that is there already, whoever made it, is never written into or removed: the run
// ends as it does for a directory that cannot be made. Another failure (a missing level above)
// lets the walk go on. An administrator's run makes it theirs alone, so that none of the user's
// limited programs can read or change what it holds.
static bool create_extraction_directory_new(const wchar_t* directory) {
    os_handle held = extraction_directory_for_administrators ? os_create_administrators_directory_held(directory)
                                                             : os_create_directory_held(directory);
    if (held == OS_INVALID_HANDLE) {
        if (os_last_error() == OS_ERROR_ALREADY_EXISTS) fail_open_for_writing(entry_path);
        return false;
    }
    os_file_identity identity;
    if (!os_get_file_identity(held, &identity)) fail_open_for_writing(entry_path);
    extraction_directory_identity = identity;
    // The application's processes inherit the hold: while one of them lives, even past a
    // launcher killed from outside, no later start takes the directory for a leftover.
    os_let_child_processes_inherit(held);
    // The mark that proves the directory this launcher's, so that a later start may remove
    // what a killed run leaves, made new in the held directory. The packer refuses an
    // application file of its name.
    stamp_write_making_mark(held, directory);
    extraction_directory_handle.store(held);
    extraction_directory_made_new = false;
    last_directory = remember_directory(directory);
    return true;
}

bool create_directory_cached(const wchar_t* directory) {
    if (created_directory_count == 0) {
        static wchar_t home[PATH_CAPACITY];
        if (!expand_spec(home, L"{HOME}", PATH_CAPACITY)) fail_expand_spec(L"{HOME}");
        remember_directory(home);
    }
    if (extraction_directory_made_new && wcscmp(directory, extraction_directory) == 0) {
        return create_extraction_directory_new(directory);
    }
    last_directory = known_directory_index(directory);
    if (last_directory != 0) return true;
    // A drive such as C: is neither created nor remembered.
    if (wcslen(directory) == 2 && directory[1] == L':') return true;
    bool exists = os_create_directory(directory) || os_last_error() == OS_ERROR_ALREADY_EXISTS;
    if (exists) last_directory = remember_directory(directory);
    return exists;
}

void forget_created_directories(void) {
    for (size_t i = 0; i < created_directory_count; ++i) free(created_directories[i].path);
    created_directory_count = 0;
    last_directory = 0;
}

// The walk through import tables, on fixed buffers. Operating-system independent; every read
// from a file is checked against what was read, so a damaged file ends the walk, never a read
// outside a buffer.
#include "launcher/missing_import.h"

#include <stdint.h>
#include <string.h>

#include "launcher/run_state.h"
#include "paths/bounded_text.h"
#include "platform/os.h"

enum {
    // Modules whose imports are read: the main module and the libraries beside it it leads to.
    VISITED_LIMIT = 64,
    SECTION_LIMIT = 96,
    DESCRIPTOR_LIMIT = 1024,
};

static char visited[VISITED_LIMIT][IMPORT_NAME_CAPACITY];
static int visited_count;

struct section_span {
    uint32_t rva, size, raw_offset, raw_size;
};

static uint32_t get16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static uint32_t get32(const uint8_t* p) { return get16(p) | get16(p + 2) << 16; }

static bool read_exactly(os_handle file, uint64_t offset, void* bytes, uint32_t size) {
    uint32_t read = 0;
    return os_read_file_at(file, offset, bytes, size, &read) && read == size;
}

// The file offset of `rva`, within a section's raw data; 0 when no section holds it.
static uint64_t offset_of(uint32_t rva, const section_span* sections, int section_count) {
    for (int i = 0; i < section_count; ++i) {
        uint32_t size = sections[i].size > sections[i].raw_size ? sections[i].raw_size : sections[i].size;
        if (rva >= sections[i].rva && rva - sections[i].rva < size) {
            return (uint64_t)sections[i].raw_offset + (rva - sections[i].rva);
        }
    }
    return 0;
}

static char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

static bool same_name(const char* a, const char* b) {
    for (; *a != 0 && lower(*a) == lower(*b); ++a, ++b) {
    }
    return lower(*a) == lower(*b);
}

static bool starts_with(const char* name, const char* prefix) {
    for (; *prefix != 0; ++name, ++prefix) {
        if (lower(*name) != *prefix) return false;
    }
    return true;
}

// `folder`, a backslash and `name` (ASCII from an import table) into `path`; false when it
// does not fit.
static bool path_in(wchar_t path[PATH_CAPACITY], const wchar_t* folder, const char* name) {
    copy_wide_bounded(path, folder, PATH_CAPACITY);
    size_t length = wcslen(path);
    if (length + 2 + strlen(name) >= PATH_CAPACITY) return false;
    path[length++] = L'\\';
    for (const char* c = name; *c != 0; ++c) path[length++] = (wchar_t)(unsigned char)*c;
    path[length] = 0;
    return true;
}

// Whether `folder` holds a file called `name`.
static bool folder_has(const wchar_t* folder, const char* name) {
    wchar_t path[PATH_CAPACITY];
    if (!path_in(path, folder, name)) return false;
    uint64_t size = 0;
    uint32_t attributes = 0;
    return os_get_file_size_and_attributes(path, &size, &attributes) && (attributes & OS_FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The names `path` imports, each passed to `each` until it returns true; false when the file
// cannot be read as a PE image.
static bool read_imports(const wchar_t* path, bool (*each)(const char* name, void* context), void* context) {
    os_handle file = os_open_file_for_reading(path);
    if (file == OS_INVALID_HANDLE) return false;
    bool done = false;
    // The file's own table: the walk goes into another file before this one's names are all
    // read.
    section_span sections[SECTION_LIMIT];
    uint8_t header[24 + 240];
    uint8_t dos[64];
    if (read_exactly(file, 0, dos, sizeof dos) && dos[0] == 'M' && dos[1] == 'Z') {
        uint32_t pe_at = get32(dos + 0x3c);
        if (read_exactly(file, pe_at, header, sizeof header) && memcmp(header, "PE\0\0", 4) == 0) {
            uint32_t section_count = get16(header + 6), optional_size = get16(header + 20);
            bool pe32_plus = get16(header + 24) == 0x20b;
            uint32_t directory_at = 24 + (pe32_plus ? 112 : 96) + 8;  // the import table's entry
            uint32_t imports_rva = directory_at + 8 <= 24 + optional_size && directory_at + 8 <= sizeof header
                                       ? get32(header + directory_at) : 0;
            int count = 0;
            uint64_t table_at = (uint64_t)pe_at + 24 + optional_size;
            for (uint32_t i = 0; i < section_count && i < SECTION_LIMIT; ++i, ++count) {
                uint8_t entry[40];
                if (!read_exactly(file, table_at + 40ull * i, entry, sizeof entry)) break;
                sections[i] = section_span{get32(entry + 12), get32(entry + 8), get32(entry + 20), get32(entry + 16)};
            }
            uint64_t descriptor_at = imports_rva != 0 ? offset_of(imports_rva, sections, count) : 0;
            for (int i = 0; descriptor_at != 0 && i < DESCRIPTOR_LIMIT && !done; ++i) {
                uint8_t descriptor[20];
                if (!read_exactly(file, descriptor_at + 20ull * i, descriptor, sizeof descriptor)) break;
                uint32_t name_rva = get32(descriptor + 12);
                if (name_rva == 0) break;
                char name[IMPORT_NAME_CAPACITY];
                uint64_t name_at = offset_of(name_rva, sections, count);
                uint32_t read = 0;
                if (name_at == 0 || !os_read_file_at(file, name_at, name, sizeof name - 1, &read)) break;
                name[read] = 0;
                if (strlen(name) == 0 || strlen(name) == sizeof name - 1) break;
                done = each(name, context);
            }
        }
    }
    os_close_handle(file);
    return true;
}

struct walk {
    char* missing;
    char* importer;
    const wchar_t* system_directory;
    const char* module;
    bool found;
};

static bool walk_module(const char* module, walk* state);

// For one import: true (stop) once a missing library is found.
static bool check_import(const char* name, void* context) {
    walk* state = (walk*)context;
    if (starts_with(name, "api-ms-") || starts_with(name, "ext-ms-")) return false;
    // A name that is a path is no file of the folder's, and nothing the walk looks up.
    if (strpbrk(name, "\\/:") != nullptr) return false;
    if (folder_has(extraction_directory, name)) return walk_module(name, state);
    if (state->system_directory[0] != 0 && folder_has(state->system_directory, name)) return false;
    strcpy(state->missing, name);
    strcpy(state->importer, state->module);
    state->found = true;
    return true;
}

// Reads the imports of `module`, a file of the extraction directory, once.
static bool walk_module(const char* module, walk* state) {
    for (int i = 0; i < visited_count; ++i) {
        if (same_name(visited[i], module)) return false;
    }
    if (visited_count >= VISITED_LIMIT) return false;
    strcpy(visited[visited_count++], module);
    wchar_t path[PATH_CAPACITY];
    if (!path_in(path, extraction_directory, module)) return false;
    const char* outer = state->module;
    state->module = visited[visited_count - 1];
    read_imports(path, check_import, state);
    state->module = outer;
    return state->found;
}

bool find_missing_import(char missing[IMPORT_NAME_CAPACITY], char importer[IMPORT_NAME_CAPACITY]) {
    static wchar_t system_directory[PATH_CAPACITY];
    if (os_get_system_directory(system_directory, PATH_CAPACITY) == 0) system_directory[0] = 0;
    visited_count = 0;
    walk state = {missing, importer, system_directory, "", false};
    // The main module by its own path: its name in the folder may hold any characters.
    const wchar_t* name = wcsrchr(main_module_path, L'\\');
    name = name != nullptr ? name + 1 : main_module_path;
    char narrow_name[IMPORT_NAME_CAPACITY];
    size_t i = 0;
    for (; name[i] != 0 && i + 1 < sizeof narrow_name; ++i) narrow_name[i] = name[i] < 0x80 ? (char)name[i] : '?';
    narrow_name[i] = 0;
    strcpy(visited[visited_count++], narrow_name);
    state.module = visited[0];
    read_imports(main_module_path, check_import, &state);
    return state.found;
}

// Payload entries turned into files below the extraction directory, with the directories their
// paths need, and the main module path remembered from the first entry.
#pragma once

#include <stdint.h>
#include <wchar.h>

#include "paths/bounded_text.h"

enum {
    ENTRY_NAME_CAPACITY = 1024,
    COPY_CHUNK_SIZE = 32768,
    CREATED_DIRECTORY_LIMIT = 1024,
};

// The current entry's name, as read by read_entry_name.
extern wchar_t entry_name[ENTRY_NAME_CAPACITY];
// The current entry's full path: extraction directory, backslash, name.
extern wchar_t entry_path[PATH_CAPACITY];
// The current entry's size, as write_entry_file read it.
extern uint64_t entry_size;

// Reads the next name, one 2-byte unit per reader request. False for the stream's terminator
// (an empty name). A name without its terminator within 1024 units ends the process.
bool read_entry_name(void);

// Joins extraction directory, backslash and name into entry_path. At the first entry it also
// copies the path into main_module_path and returns true; false otherwise.
bool build_entry_path(void);

// Reads the entry's size, creates the directories above entry_path and writes the content.
void write_entry_file(void);

// Makes sure the directory containing `path` exists. Walks up one level per failed attempt
// until a directory exists or can be made, then comes back down making the second and last
// attempt for each level.
bool create_parent_directories(const wchar_t* path);

// Makes sure one directory exists, remembering those that do (seeded with the user's profile
// folder, so that the walk up from a new directory stops there).
bool create_directory_cached(const wchar_t* directory);

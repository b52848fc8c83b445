// Unpacking into the run's directory through descriptors.
#include "linux/extraction.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/failure.h"
#include "linux/failure.h"
#include "linux/kernel_calls.h"
#include "linux/name_text.h"
#include "linux/cache_stamp.h"
#include "payload/payload_reader.h"

char main_module_file[RUN_PATH_CAPACITY];

enum {
    NAME_UNIT_LIMIT = 1024,
    // Three bytes per unit at most (a surrogate pair is two units for four bytes).
    NAME_BYTE_CAPACITY = 3 * NAME_UNIT_LIMIT + 1,
    WRITE_CHUNK_SIZE = 32768,
};

static char entry_name[NAME_BYTE_CAPACITY];
static uint8_t copy_buffer[WRITE_CHUNK_SIZE];

// The folder of the previous entry, held, and its name relative to the run's directory: entries
// of one folder come one after another, and each after the first goes straight into it.
static char held_folder_name[NAME_BYTE_CAPACITY];
static int held_folder = -1;
// The directory being filled.
static int target = -1;
// What the file mode mask takes of the owner's bits: given back to each file and folder, as a
// program must stay runnable and a folder writable whatever mask the caller set.
static unsigned owner_bits_lost;

static uint16_t read_unit(void) {
    uint8_t bytes[2];
    read_payload_bytes(bytes, 2);
    return (uint16_t)(bytes[0] | (bytes[1] << 8));
}

// Reads the next name into entry_name as UTF-8 with slashes; false for the terminating empty
// name.
static bool read_entry_name(void) {
    size_t length = 0;
    for (size_t units = 0;; ++units) {
        if (units == NAME_UNIT_LIMIT) fail_abort();
        uint32_t code = read_unit();
        if (code == 0) break;
        if (code >= 0xDC00 && code <= 0xDFFF) fail_decode();
        if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low = read_unit();
            ++units;
            if (low < 0xDC00 || low > 0xDFFF) fail_decode();
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (code == '/') fail_decode();
        if (code == '\\') code = '/';
        length += put_utf8(entry_name + length, code);
    }
    entry_name[length] = 0;
    if (length == 0) return false;
    // Every component a plain name: the entry stays inside the run's directory.
    const char* component = entry_name;
    for (;;) {
        const char* end = strchr(component, '/');
        size_t size = end != nullptr ? (size_t)(end - component) : strlen(component);
        if (size == 0 || (component[0] == '.' && (size == 1 || (size == 2 && component[1] == '.')))) fail_decode();
        if (end == nullptr) return true;
        component = end + 1;
    }
}

// The held folder that receives the entry whose folder part is entry_name[0, folder_length):
// made (mode 0700) and opened one component at a time from the run's directory.
static int folder_for_entry(size_t folder_length) {
    if (held_folder >= 0 && strlen(held_folder_name) == folder_length &&
        memcmp(held_folder_name, entry_name, folder_length) == 0) {
        return held_folder;
    }
    if (held_folder >= 0 && held_folder != target) close(held_folder);
    int folder = target;
    size_t at = 0;
    while (at < folder_length) {
        char* end = strchr(entry_name + at, '/');
        *end = 0;
        const char* component = entry_name + at;
        if (mkdirat(folder, component, 0700) != 0 && errno != EEXIST) {
            fail_with_path_errno("Error, couldn't create folder '%s'.", entry_name, errno);
        }
        int next = openat(folder, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) fail_with_path_errno("Error, couldn't open folder '%s'.", entry_name, errno);
        if (owner_bits_lost != 0) fchmod(next, 0700);
        *end = '/';
        if (folder != target) close(folder);
        folder = next;
        at = (size_t)(end - entry_name) + 1;
    }
    memcpy(held_folder_name, entry_name, folder_length);
    held_folder_name[folder_length] = 0;
    held_folder = folder;
    return folder;
}

static void write_all(int file, const void* bytes, size_t size) {
    const uint8_t* at = (const uint8_t*)bytes;
    while (size > 0) {
        ssize_t written = write(file, at, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) fail_with_errno("Error, couldn't unpack file to target path.", written < 0 ? errno : ENOSPC);
        at += written;
        size -= (size_t)written;
    }
}

// Reads the entry's size and content and writes them to a new file. Programs and scripts (the
// content starts with an ELF header or "#!") may be run by their owner; other files are only
// read and written: the payload carries no modes.
static uint64_t write_entry_file(void) {
    uint8_t size_bytes[8];
    read_payload_bytes(size_bytes, 8);
    uint64_t size = 0;
    for (int i = 7; i >= 0; --i) size = (size << 8) | size_bytes[i];
    uint64_t whole = size;

    const char* slash = strrchr(entry_name, '/');
    size_t folder_length = slash != nullptr ? (size_t)(slash - entry_name) : 0;
    int folder = folder_for_entry(folder_length);
    const char* leaf = slash != nullptr ? slash + 1 : entry_name;

    uint32_t chunk = size < WRITE_CHUNK_SIZE ? (uint32_t)size : (uint32_t)WRITE_CHUNK_SIZE;
    const uint8_t* first = (const uint8_t*)read_payload_view(copy_buffer, chunk);
    bool runnable = (chunk >= 4 && memcmp(first, "\x7f" "ELF", 4) == 0) || (chunk >= 2 && memcmp(first, "#!", 2) == 0);
    mode_t mode = runnable ? 0700 : 0600;
    int file = openat(folder, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (file < 0) fail_with_path_errno("Error, failed to open '%s' for writing.", entry_name, errno);
    if (owner_bits_lost != 0) fchmod(file, mode);
    write_all(file, first, chunk);
    size -= chunk;
    while (size > 0) {
        chunk = size < WRITE_CHUNK_SIZE ? (uint32_t)size : (uint32_t)WRITE_CHUNK_SIZE;
        write_all(file, read_payload_view(copy_buffer, chunk), chunk);
        size -= chunk;
    }
    if (close(file) != 0) fail_with_errno("Error, couldn't unpack file to target path.", errno);
    return whole;
}

void extract_payload(int directory, const char* path, bool stamped) {
    target = directory;
    owner_bits_lost = owner_bits_masked();
    bool first = true;
    while (read_entry_name()) {
        if (first) {
            size_t directory_length = strlen(path);
            if (directory_length + 1 + strlen(entry_name) >= RUN_PATH_CAPACITY) {
                fail_with_path("Error, the path of '%s' in the application's folder is too long.", entry_name);
            }
            memcpy(main_module_file, path, directory_length);
            main_module_file[directory_length] = '/';
            strcpy(main_module_file + directory_length + 1, entry_name);
            first = false;
        }
        uint64_t size = write_entry_file();
        if (stamped) linux_stamp_add_entry(entry_name, size);
    }
    if (first || !payload_frame_complete()) fail_decode();
    if (held_folder >= 0 && held_folder != target) close(held_folder);
    held_folder = -1;
}

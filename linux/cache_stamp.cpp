// Writing and checking a cached directory's stamp.
#include "linux/cache_stamp.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cache/cache_stamp_name.h"
#include "launcher/failure.h"
#include "linux/failure.h"
#include "linux/kernel_calls.h"

// Layout: the magic, then texts each as a 2-byte length and its bytes (payload id, launcher
// path, boot id), an 8-byte entry count, and per entry its name as a text and an 8-byte size;
// numbers little-endian.
static const char stamp_magic[16] = "TVSTAMP-LINUX-1";
enum { STAMP_SIZE_LIMIT = 64 << 20, BOOT_ID_CAPACITY = 64 };

static uint8_t* stamp;
static size_t stamp_length, stamp_capacity;
static uint64_t entry_count;

static void put(const void* bytes, size_t size) {
    if (stamp_length + size > stamp_capacity) {
        size_t grown = stamp_capacity == 0 ? 65536 : 2 * stamp_capacity;
        while (grown < stamp_length + size) grown *= 2;
        uint8_t* larger = (uint8_t*)realloc(stamp, grown);
        if (larger == nullptr) fail_out_of_memory();
        stamp = larger;
        stamp_capacity = grown;
    }
    memcpy(stamp + stamp_length, bytes, size);
    stamp_length += size;
}

static void put_number(uint64_t value, int bytes) {
    uint8_t out[8];
    for (int i = 0; i < bytes; ++i) out[i] = (uint8_t)(value >> (8 * i));
    put(out, (size_t)bytes);
}

static void put_text(const char* text) {
    size_t length = strlen(text);
    put_number(length, 2);
    put(text, length);
}

// This boot's id from the kernel; empty where /proc is missing, which no stamp matches.
static void read_boot_id(char id[BOOT_ID_CAPACITY]) {
    id[0] = 0;
    int file = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (file < 0) return;
    ssize_t got = read(file, id, BOOT_ID_CAPACITY - 1);
    close(file);
    if (got <= 0) return;
    id[got] = 0;
    id[strcspn(id, "\n")] = 0;
}

void linux_stamp_begin(void) {
    stamp_length = 0;
    entry_count = 0;
    put(stamp_magic, sizeof stamp_magic);
}

void linux_stamp_add_entry(const char* name, uint64_t size) {
    put_text(name);
    put_number(size, 8);
    ++entry_count;
}

void linux_stamp_write(int directory, const char* payload_id, const char* launcher) {
    // The head goes in front of the entries listed so far.
    uint8_t* entries = stamp;
    size_t entries_length = stamp_length - sizeof stamp_magic;
    stamp = nullptr;
    stamp_length = stamp_capacity = 0;
    char boot[BOOT_ID_CAPACITY];
    read_boot_id(boot);
    put(stamp_magic, sizeof stamp_magic);
    put_text(payload_id);
    put_text(launcher);
    put_text(boot);
    put_number(entry_count, 8);
    put(entries + sizeof stamp_magic, entries_length);
    free(entries);

    static const char temporary[] = CACHE_STAMP_NAME_TEXT ".new";
    int file = openat(directory, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) fail_with_path_errno("Error, failed to open '%s' for writing.", temporary, errno);
    size_t written = 0;
    while (written < stamp_length) {
        ssize_t n = write(file, stamp + written, stamp_length - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail_with_errno("Error, couldn't unpack file to target path.", n < 0 ? errno : ENOSPC);
        written += (size_t)n;
    }
    if (close(file) != 0 || renameat(directory, temporary, directory, CACHE_STAMP_NAME_TEXT) != 0) {
        fail_with_errno("Error, couldn't unpack file to target path.", errno);
    }
    free(stamp);
    stamp = nullptr;
    stamp_length = stamp_capacity = 0;
}

// ---- checking ----------------------------------------------------------------------------

struct stamp_reader {
    const uint8_t* at;
    const uint8_t* end;
};

static bool take_number(stamp_reader* reader, int bytes, uint64_t* value) {
    if (reader->end - reader->at < bytes) return false;
    *value = 0;
    for (int i = bytes - 1; i >= 0; --i) *value = (*value << 8) | reader->at[i];
    reader->at += bytes;
    return true;
}

// The next text, terminated, into `text` of `capacity` bytes.
static bool take_text(stamp_reader* reader, char* text, size_t capacity) {
    uint64_t length;
    if (!take_number(reader, 2, &length) || length >= capacity || (uint64_t)(reader->end - reader->at) < length) {
        return false;
    }
    memcpy(text, reader->at, (size_t)length);
    text[length] = 0;
    reader->at += length;
    return memchr(text, 0, (size_t)length) == nullptr;
}

// The stamp's bytes, mapped whole through `directory` (a later start of a large application
// reads a long stamp: mapped, its pages come from the page cache a few at a time, where
// reading it into memory of its own touches each page once more); null when there is none of
// ours: no file, a link, another user's, empty (the mark of making: unpacking never finished)
// or too large. Released with munmap.
static const uint8_t* map_stamp(int directory, size_t* size) {
    int file = openat(directory, CACHE_STAMP_NAME_TEXT, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) return nullptr;
    struct stat status;
    const uint8_t* bytes = nullptr;
    if (stat_descriptor(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
        status.st_size > 0 && status.st_size < STAMP_SIZE_LIMIT) {
        void* mapped = mmap(nullptr, (size_t)status.st_size, PROT_READ, MAP_PRIVATE, file, 0);
        if (mapped != MAP_FAILED) {
            bytes = (const uint8_t*)mapped;
            *size = (size_t)status.st_size;
        }
    }
    close(file);
    return bytes;
}

// Whether the directory was made by a start: it holds our mark (an empty stamp) or a stamp.
static bool has_mark(int directory) {
    struct stat status;
    return stat_at(directory, CACHE_STAMP_NAME_TEXT, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
           status.st_uid == geteuid();
}

stamp_verdict linux_stamp_check(int directory, const char* payload_id, const char* launcher,
                                char first_entry[RUN_PATH_CAPACITY]) {
    size_t size = 0;
    const uint8_t* bytes = map_stamp(directory, &size);
    if (bytes == nullptr) return has_mark(directory) ? STAMP_REPLACEABLE : STAMP_NOT_OURS;
    stamp_reader reader = {bytes, bytes + size};
    static char stored_payload[RUN_PATH_CAPACITY], stored_launcher[RUN_PATH_CAPACITY];
    char stored_boot[BOOT_ID_CAPACITY], boot[BOOT_ID_CAPACITY];
    uint64_t count = 0;
    stamp_verdict verdict = STAMP_REPLACEABLE;
    if (size < sizeof stamp_magic || memcmp(bytes, stamp_magic, sizeof stamp_magic) != 0) goto done;
    reader.at += sizeof stamp_magic;
    if (!take_text(&reader, stored_payload, sizeof stored_payload) ||
        !take_text(&reader, stored_launcher, sizeof stored_launcher) ||
        !take_text(&reader, stored_boot, sizeof stored_boot) || !take_number(&reader, 8, &count) || count == 0) {
        goto done;
    }
    if (strcmp(stored_payload, payload_id) != 0) {
        if (strcmp(stored_launcher, launcher) != 0) {
            strcpy(first_entry, stored_launcher);
            verdict = STAMP_OTHER_LAUNCHER;
        }
        goto done;
    }
    read_boot_id(boot);
    {
        // Written in this boot: complete, as the rename of the stamp came after every file.
        // Otherwise every file must be there with its size, which a crash could have cut.
        bool same_boot = boot[0] != 0 && strcmp(boot, stored_boot) == 0;
        for (uint64_t i = 0; i < count; ++i) {
            static char name[RUN_PATH_CAPACITY];
            uint64_t entry_size;
            if (!take_text(&reader, name, sizeof name) || !take_number(&reader, 8, &entry_size)) goto done;
            if (i == 0) strcpy(first_entry, name);
            if (same_boot) continue;
            struct stat status;
            if (stat_at(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
                (uint64_t)status.st_size != entry_size) {
                goto done;
            }
        }
        verdict = reader.at == reader.end ? STAMP_COMPLETE : STAMP_REPLACEABLE;
    }
done:
    munmap((void*)bytes, size);
    return verdict;
}

// The cache stamp: its format, writing and checking. Operating-system independent.
//
// Layout, little-endian: "TVSTAMP4"; when the files were written: the system time (100 ns
// units since 1601), the milliseconds since the system started and the system's count of its
// starts (0 where it keeps none), each 64 bits, or all 0 once the files have been found on the
// disk as the payload has them; the payload id as a 32-bit
// unit count and its UTF-16 units; the identity (the launcher's module path) as a 16-bit unit
// count and its units; the entry count, 64 bits; then per entry its size (64 bits), its name's
// unit count (16 bits) and the name's UTF-16 units. Nothing follows the last entry.
//
// "TVSTAMP3", the stamp of the launcher before, is the same without the count of starts, and is
// read as it was: its run of the system is told by the clocks alone. Stamps of earlier
// launchers still, "TVSTAMP2" (the same without the time of writing) and
// "TVSTAMP1" (without the identity too), do not say whether their files reached the disk: their
// directories count as incomplete and are unpacked anew once. The identity of a "TVSTAMP2" is
// still read, so that pruning still knows whose version it is.
//
// Why the time of writing. The files are written without flushing, which costs a first start
// several times its unpacking (measured in bench/cached.md). Until the system has written them
// out, a power loss can leave a file with its size and without its content, which the size
// check would accept for good. While the system runs on, what a later start reads is what was
// written, whether it is on the disk yet or not; only a start after the system started again
// has to ask. So the stamp records in which run of the system it was written, and the first
// start in a later run compares the files with the payload once, then records that they are on
// the disk. Every other start pays two clock readings for it.
#include "cache/cache_stamp.h"

#include <stdlib.h>
#include <string.h>
#include <wctype.h>

#include "launcher/failure.h"
#include "paths/bounded_text.h"
#include "platform/os.h"

static const uint8_t stamp_magic[8] = {'T', 'V', 'S', 'T', 'A', 'M', 'P', '4'};
static const uint8_t stamp_magic_without_boot[8] = {'T', 'V', 'S', 'T', 'A', 'M', 'P', '3'};
static const uint8_t stamp_magic_without_written_time[8] = {'T', 'V', 'S', 'T', 'A', 'M', 'P', '2'};
// What stands in the stamp's place from a directory's creation until its stamp is written, and
// what replaces a stamp whose files no longer match the payload: neither names a payload, and
// both say that a start of this launcher made the directory.
static const uint8_t making_magic[8] = {'T', 'V', 'M', 'A', 'K', 'I', 'N', 'G'};
static const uint8_t spoiled_magic[8] = {'T', 'V', 'S', 'P', 'O', 'I', 'L', 'T'};
enum { MAGIC_SIZE = 8, WRITTEN_TIME_SIZE = 16, BOOT_SIZE = 8 };
// How far apart two estimates of the moment the system started may lie and still be taken for
// the same run of the system. Each estimate is the system time less the time since the start,
// so it moves when the clock is set; a move beyond this costs one needless comparison.
static const int64_t same_start_tolerance = 5 * 10000000LL;
// A stamp larger than this is not one we wrote (a million entries of the longest name fit).
static const uint64_t stamp_size_limit = (uint64_t)1 << 32;
enum { WRITE_CHUNK = 1 << 20 };

static uint8_t* stamp;
static size_t stamp_size;
static size_t stamp_capacity;
static uint64_t stamp_entries;
static size_t entry_count_at;

static void put_bytes(const void* bytes, size_t size) {
    if (stamp_size + size > stamp_capacity) {
        size_t capacity = stamp_capacity == 0 ? 65536 : stamp_capacity;
        while (capacity < stamp_size + size) capacity *= 2;
        uint8_t* grown = (uint8_t*)realloc(stamp, capacity);
        if (grown == nullptr) fail_out_of_memory();
        stamp = grown;
        stamp_capacity = capacity;
    }
    memcpy(stamp + stamp_size, bytes, size);
    stamp_size += size;
}

static void put_number(uint64_t value, int bytes) {
    uint8_t out[8];
    for (int i = 0; i < bytes; ++i) out[i] = (uint8_t)(value >> (8 * i));
    put_bytes(out, (size_t)bytes);
}

static void put_units(const wchar_t* text, size_t length) {
    for (size_t i = 0; i < length; ++i) put_number((uint16_t)text[i], 2);
}

void stamp_begin(const wchar_t* payload_id, const wchar_t* identity) {
    stamp_size = 0;
    stamp_entries = 0;
    put_bytes(stamp_magic, sizeof stamp_magic);
    put_number((uint64_t)os_get_system_time(), 8);
    put_number(os_get_tick_count(), 8);
    uint64_t boot = 0;
    if (!os_get_boot_id(&boot)) boot = 0;
    put_number(boot, 8);
    size_t id_length = wcslen(payload_id);
    put_number(id_length, 4);
    put_units(payload_id, id_length);
    // A path longer than a count holds is no path the system reports; it is cut, and then
    // simply matches nothing.
    size_t identity_length = wcslen(identity);
    if (identity_length > 0xFFFF) identity_length = 0xFFFF;
    put_number(identity_length, 2);
    put_units(identity, identity_length);
    entry_count_at = stamp_size;
    put_number(0, 8);
}

void stamp_add_entry(const wchar_t* name, uint64_t size) {
    size_t length = wcslen(name);
    put_number(size, 8);
    put_number(length, 2);
    put_units(name, length);
    ++stamp_entries;
}

// directory, backslash, the stamp's name; false when it does not fit.
static bool stamp_path(wchar_t* path, const wchar_t* directory) {
    size_t length = wcslen(directory);
    size_t name_length = wcslen(CACHE_STAMP_NAME);
    if (length + 1 + name_length + 1 > PATH_CAPACITY) return false;
    wmemcpy(path, directory, length);
    path[length] = L'\\';
    wmemcpy(path + length + 1, CACHE_STAMP_NAME, name_length + 1);
    return true;
}

void stamp_write(os_handle directory, const wchar_t* directory_path) {
    for (int i = 0; i < 8; ++i) stamp[entry_count_at + i] = (uint8_t)(stamp_entries >> (8 * i));
    static wchar_t path[PATH_CAPACITY];
    if (!stamp_path(path, directory_path)) fail_abort();
    // Over the mark of making, which is shorter than any stamp: the file stays the one written
    // into the held directory at its start, never one a link or a second name leads to.
    os_handle file = os_open_file_in_directory_for_update(directory, CACHE_STAMP_NAME);
    if (file == OS_INVALID_HANDLE) fail_open_for_writing(path);
    for (size_t at = 0; at < stamp_size; at += (size_t)WRITE_CHUNK) {
        size_t chunk = stamp_size - at < (size_t)WRITE_CHUNK ? stamp_size - at : (size_t)WRITE_CHUNK;
        if (!os_write_file(file, stamp + at, (uint32_t)chunk)) fail_unpack();
    }
    os_close_handle(file);
    free(stamp);
    stamp = nullptr;
    stamp_capacity = 0;
}

// The whole stamp file of `directory` in a new buffer; null when it cannot be read.
static uint8_t* read_stamp(const wchar_t* directory, uint64_t* size) {
    static wchar_t path[PATH_CAPACITY];
    if (!stamp_path(path, directory)) return nullptr;
    os_handle file = os_open_file_for_reading(path);
    if (file == OS_INVALID_HANDLE) return nullptr;
    uint8_t* bytes = nullptr;
    uint64_t got = 0;
    bool ok = os_get_open_file_size(file, size) && *size < stamp_size_limit &&
              (bytes = (uint8_t*)malloc(*size > 0 ? (size_t)*size : 1)) != nullptr;
    while (ok && got < *size) {
        uint32_t chunk = *size - got < WRITE_CHUNK ? (uint32_t)(*size - got) : (uint32_t)WRITE_CHUNK;
        uint32_t read = 0;
        ok = os_read_file(file, bytes + got, chunk, &read) && read > 0;
        got += read;
    }
    os_close_handle(file);
    if (!ok) {
        free(bytes);
        return nullptr;
    }
    return bytes;
}

static bool read_exactly(os_handle file, uint8_t* bytes, uint32_t size);

struct StampReader {
    const uint8_t* bytes;
    uint64_t size;
    uint64_t at;
};

static bool take_number(StampReader* reader, int bytes, uint64_t* value) {
    if (reader->size - reader->at < (uint64_t)bytes) return false;
    *value = 0;
    for (int i = bytes - 1; i >= 0; --i) *value = (*value << 8) | reader->bytes[reader->at + (uint64_t)i];
    reader->at += (uint64_t)bytes;
    return true;
}

// Whether the next `length` units equal `text` (of the same length).
static bool units_equal(StampReader* reader, const wchar_t* text, uint64_t length) {
    if ((reader->size - reader->at) / 2 < length) return false;
    for (uint64_t i = 0; i < length; ++i) {
        uint64_t unit = 0;
        take_number(reader, 2, &unit);
        if ((wchar_t)unit != text[i]) return false;
    }
    return true;
}

// Whether the last stamp read carries the count of starts: written by this launcher.
static bool read_stamp_has_boot;

// Takes the magic of a stamp this launcher uses: its own, or the one before it.
static bool known_magic(StampReader* reader) {
    if (reader->size - reader->at < MAGIC_SIZE) return false;
    const uint8_t* magic = reader->bytes + reader->at;
    reader->at += MAGIC_SIZE;
    read_stamp_has_boot = memcmp(magic, stamp_magic, MAGIC_SIZE) == 0;
    return read_stamp_has_boot || memcmp(magic, stamp_magic_without_boot, MAGIC_SIZE) == 0;
}

// Passes over the identity: using a cache is the payload id's matter.
static bool skip_identity(StampReader* reader) {
    uint64_t length = 0;
    if (!take_number(reader, 2, &length) || (reader->size - reader->at) / 2 < length) return false;
    reader->at += 2 * length;
    return true;
}

// When the files of the last stamp found complete were written (all 0: found on the disk), and
// in which of the system's starts (0 where it counts none, or the stamp does not say).
static uint64_t written_at_time, written_at_uptime, written_at_boot;

static bool take_written_time(StampReader* reader) {
    written_at_boot = 0;
    return take_number(reader, 8, &written_at_time) && take_number(reader, 8, &written_at_uptime) &&
           (!read_stamp_has_boot || take_number(reader, 8, &written_at_boot));
}

// Whether the system has run without a new start since the moment the stamp gives: its time
// since the start has not gone back, and both moments give the same start.
static bool written_in_this_run_of_the_system(void) {
    uint64_t uptime = os_get_tick_count();
    int64_t now = os_get_system_time();
    if (uptime < written_at_uptime) return false;
    // Both moments in 100 ns units, computed without overflow: a stamp's numbers are read from a
    // file and may be anything. Times beyond the year 30000 and uptimes beyond a few thousand
    // years are no moment the system gives; such a stamp is from no run of this system.
    const uint64_t time_limit = (uint64_t)1 << 62, uptime_limit = ((uint64_t)1 << 62) / 10000;
    if (now < 0 || (uint64_t)now >= time_limit || uptime >= uptime_limit || written_at_time >= time_limit ||
        written_at_uptime >= uptime_limit) {
        return false;
    }
    int64_t started = now - (int64_t)(uptime * 10000);
    int64_t started_then = (int64_t)written_at_time - (int64_t)(written_at_uptime * 10000);
    int64_t apart = started > started_then ? started - started_then : started_then - started;
    if (apart > same_start_tolerance) return false;
    // A clock that comes up at the same time at every start (no battery, say) gives the same
    // moment of start in every run of the system: where the system counts its starts, the
    // count tells them apart.
    uint64_t boot = 0;
    return written_at_boot == 0 || !os_get_boot_id(&boot) || boot == written_at_boot;
}

// The first entry's name of the last stamp found complete.
static wchar_t first_entry[STAMP_FIRST_ENTRY_CAPACITY];

static bool entries_present(StampReader* reader, const wchar_t* directory) {
    static wchar_t path[PATH_CAPACITY];
    size_t directory_length = wcslen(directory);
    uint64_t count = 0;
    if (!take_number(reader, 8, &count)) return false;
    for (uint64_t entry = 0; entry < count; ++entry) {
        uint64_t size = 0, length = 0;
        if (!take_number(reader, 8, &size) || !take_number(reader, 2, &length)) return false;
        if (length == 0 || directory_length + 1 + length + 1 > PATH_CAPACITY) return false;
        if ((reader->size - reader->at) / 2 < length) return false;
        wmemcpy(path, directory, directory_length);
        path[directory_length] = L'\\';
        for (uint64_t i = 0; i < length; ++i) {
            uint64_t unit = 0;
            take_number(reader, 2, &unit);
            path[directory_length + 1 + i] = (wchar_t)unit;
        }
        path[directory_length + 1 + length] = 0;
        if (entry == 0) {
            if (length + 1 > STAMP_FIRST_ENTRY_CAPACITY) return false;
            wmemcpy(first_entry, path + directory_length + 1, (size_t)length + 1);
        }
        uint64_t found_size = 0;
        uint32_t attributes = 0;
        if (!os_get_file_size_and_attributes(path, &found_size, &attributes)) return false;
        if ((attributes & OS_FILE_ATTRIBUTE_DIRECTORY) != 0 || found_size != size) return false;
    }
    return reader->at == reader->size;
}

const wchar_t* stamp_first_entry(void) { return first_entry; }

bool stamp_needs_content_check(void) {
    if (written_at_time == 0 && written_at_uptime == 0 && written_at_boot == 0) return false;
    return !written_in_this_run_of_the_system();
}

// Writes the stamp's head (magic and time of writing) over the stamp of the directory open on
// `directory`; false when any step fails. Through the held directory, never a link or a file
// that has another name elsewhere.
static bool overwrite_head(os_handle directory, const uint8_t* magic) {
    os_handle file = os_open_file_in_directory_for_update(directory, CACHE_STAMP_NAME);
    if (file == OS_INVALID_HANDLE) return false;
    uint8_t head[MAGIC_SIZE + WRITTEN_TIME_SIZE + BOOT_SIZE] = {0};
    memcpy(head, magic, MAGIC_SIZE);
    uint32_t head_size = MAGIC_SIZE + WRITTEN_TIME_SIZE + (read_stamp_has_boot ? BOOT_SIZE : 0);
    bool done = os_write_file(file, head, head_size);
    os_close_handle(file);
    return done;
}

void stamp_mark_on_disk(os_handle directory) {
    // Thirty-two bytes at the start of the file (twenty-four in the stamp before), which one
    // sector holds: a start reading it meanwhile sees the old head or the new one. Nothing is
    // flushed: what the new head says was true when it was written, and should a power loss
    // keep it from the disk, the next start compares once more.
    if (overwrite_head(directory, read_stamp_has_boot ? stamp_magic : stamp_magic_without_boot)) {
        written_at_time = written_at_uptime = written_at_boot = 0;
    }
}

bool stamp_spoil(os_handle directory) { return overwrite_head(directory, spoiled_magic); }

void stamp_write_making_mark(os_handle directory, const wchar_t* directory_path) {
    static wchar_t path[PATH_CAPACITY];
    if (!stamp_path(path, directory_path)) fail_abort();
    os_handle file = os_create_file_in_directory(directory, CACHE_STAMP_NAME);
    if (file == OS_INVALID_HANDLE) fail_open_for_writing(path);
    if (!os_write_file(file, making_magic, sizeof making_magic)) fail_unpack();
    os_close_handle(file);
}

bool stamp_marks_making(os_handle directory) {
    os_handle file = os_open_file_in_directory(directory, CACHE_STAMP_NAME);
    if (file == OS_INVALID_HANDLE) return false;
    uint8_t magic[MAGIC_SIZE];
    bool read = read_exactly(file, magic, MAGIC_SIZE);
    os_close_handle(file);
    if (!read) return false;
    // Every version of the stamp, earlier and later ones alike, starts "TVSTAMP" and a digit;
    // the launcher before this one spoiled a stamp by writing zeros over its magic.
    static const uint8_t zeros[MAGIC_SIZE] = {0};
    if (memcmp(magic, stamp_magic, MAGIC_SIZE - 1) == 0 && magic[MAGIC_SIZE - 1] >= '1' &&
        magic[MAGIC_SIZE - 1] <= '9') {
        return true;
    }
    return memcmp(magic, making_magic, MAGIC_SIZE) == 0 || memcmp(magic, spoiled_magic, MAGIC_SIZE) == 0 ||
           memcmp(magic, zeros, MAGIC_SIZE) == 0;
}

bool stamp_says_complete(const wchar_t* directory, const wchar_t* payload_id) {
    first_entry[0] = 0;
    uint64_t size = 0;
    uint8_t* bytes = read_stamp(directory, &size);
    if (bytes == nullptr) return false;
    StampReader reader = {bytes, size, 0};
    uint64_t id_length = 0;
    bool complete = known_magic(&reader) && take_written_time(&reader) && take_number(&reader, 4, &id_length) &&
                    id_length == wcslen(payload_id) && units_equal(&reader, payload_id, id_length) &&
                    skip_identity(&reader) && entries_present(&reader, directory) && first_entry[0] != 0;
    free(bytes);
    if (!complete) first_entry[0] = 0;
    return complete;
}

bool stamp_whole_for_another_launcher(const wchar_t* directory, const wchar_t* own_identity) {
    uint64_t size = 0;
    uint8_t* bytes = read_stamp(directory, &size);
    if (bytes == nullptr) return false;
    StampReader reader = {bytes, size, 0};
    uint64_t id_length = 0, identity_length = 0;
    bool named = known_magic(&reader) && take_written_time(&reader) && take_number(&reader, 4, &id_length) &&
                 (reader.size - reader.at) / 2 >= id_length && (reader.at += 2 * id_length, true) &&
                 take_number(&reader, 2, &identity_length) && identity_length > 0 &&
                 (reader.size - reader.at) / 2 >= identity_length;
    bool another = false;
    if (named) {
        size_t own_length = wcslen(own_identity);
        another = identity_length != own_length;
        for (uint64_t i = 0; i < identity_length && !another; ++i) {
            uint64_t unit = 0;
            take_number(&reader, 2, &unit);
            another = towupper((wint_t)unit) != towupper((wint_t)own_identity[i]);
        }
    }
    // Only a whole stamp whose files are all there speaks for another application: a damaged
    // one, or a directory whose files went, is replaced as before.
    bool whole = false;
    if (another) {
        reader.at = 0;
        known_magic(&reader);
        take_written_time(&reader);
        take_number(&reader, 4, &id_length);
        reader.at += 2 * id_length;
        whole = skip_identity(&reader) && entries_present(&reader, directory) && first_entry[0] != 0;
    }
    first_entry[0] = 0;
    free(bytes);
    return whole;
}

// Reads exactly `size` bytes from `file`.
static bool read_exactly(os_handle file, uint8_t* bytes, uint32_t size) {
    for (uint32_t got = 0; got < size;) {
        uint32_t read = 0;
        if (!os_read_file(file, bytes + got, size - got, &read) || read == 0) return false;
        got += read;
    }
    return true;
}

// The identity from the open stamp `file`, read piece by piece: the head of the stamp only.
static bool read_identity(os_handle file, wchar_t* identity, size_t capacity) {
    // Magic, the time of writing when the stamp has one, the payload id count, then the payload
    // id, then the identity's count.
    static uint8_t bytes[2 * PATH_CAPACITY];
    if (!read_exactly(file, bytes, MAGIC_SIZE)) return false;
    bool has_boot = memcmp(bytes, stamp_magic, MAGIC_SIZE) == 0;
    bool has_written_time = has_boot || memcmp(bytes, stamp_magic_without_boot, MAGIC_SIZE) == 0;
    if (!has_written_time && memcmp(bytes, stamp_magic_without_written_time, MAGIC_SIZE) != 0) return false;
    uint32_t head = (has_written_time ? WRITTEN_TIME_SIZE : 0) + (has_boot ? BOOT_SIZE : 0) + 4;
    if (!read_exactly(file, bytes, head)) return false;
    StampReader reader = {bytes + head - 4, 4, 0};
    uint64_t id_length = 0, length = 0;
    if (!take_number(&reader, 4, &id_length)) return false;
    if (id_length > PATH_CAPACITY - 1 || !read_exactly(file, bytes, (uint32_t)(2 * id_length + 2))) return false;
    reader = {bytes + 2 * id_length, 2, 0};
    take_number(&reader, 2, &length);
    if (length == 0 || length + 1 > capacity || length > PATH_CAPACITY - 1) return false;
    if (!read_exactly(file, bytes, (uint32_t)(2 * length))) return false;
    reader = {bytes, 2 * length, 0};
    for (uint64_t i = 0; i < length; ++i) {
        uint64_t unit = 0;
        take_number(&reader, 2, &unit);
        identity[i] = (wchar_t)unit;
    }
    identity[length] = 0;
    return true;
}

bool stamp_read_identity(const wchar_t* directory, wchar_t* identity, size_t capacity) {
    static wchar_t path[PATH_CAPACITY];
    if (capacity == 0) return false;
    identity[0] = 0;
    if (!stamp_path(path, directory)) return false;
    os_handle file = os_open_file_for_reading(path);
    if (file == OS_INVALID_HANDLE) return false;
    bool found = read_identity(file, identity, capacity);
    os_close_handle(file);
    if (!found) identity[0] = 0;
    return found;
}

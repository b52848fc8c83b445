// Expanding a stored spec into a Linux path.
#include "linux/spec_expansion.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include "linux/name_text.h"
#include "linux/own_path.h"
#include "linux/run_location.h"

// The limit counts the terminator, so a placeholder name holds at most 31 characters.
enum { PLACEHOLDER_NAME_LIMIT = 32 };

static bool append(char* output, size_t* length, const char* text) {
    size_t more = strlen(text);
    // `*length` must equal the text's current length. The test leaves room for the terminator.
    if (*length + more >= RUN_PATH_CAPACITY) return false;
    memcpy(output + *length, text, more + 1);
    *length += more;
    return true;
}

// A folder's value without its trailing slashes (but "/" stays "/"... as an empty text, since
// the spec brings its own separator).
static bool append_folder(char* output, size_t* length, const char* folder) {
    if (folder == nullptr || folder[0] != '/') return false;
    size_t start = *length;
    if (!append(output, length, folder)) return false;
    while (*length > start && output[*length - 1] == '/') output[--*length] = 0;
    return true;
}

// Builds the same path open_cache_location opens, but as text only: nothing is opened or made.
static bool append_cache_folder(char* output, size_t* length) {
    const char* cache = getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') return append_folder(output, length, cache);
    return append_folder(output, length, home_folder()) && append(output, length, "/.cache");
}

static bool append_temporary_folder(char* output, size_t* length) {
    const char* temporary = getenv("TMPDIR");
    return append_folder(output, length, temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp");
}

static bool append_program(char* output, size_t* length, bool folder_only) {
    if (!append_folder(output, length, own_folder())) return false;
    if (folder_only) return true;
    const char* file = own_file_name();
    // An empty launcher file name makes {PROGRAM} fail rather than yield its folder.
    return file[0] != 0 && append(output, length, "/") && append(output, length, file);
}

static bool append_random(char* output, size_t* length) {
    char text[RANDOM_TEXT_CAPACITY];
    return random_text(text) && append(output, length, text);
}

static bool same_name(const char* name, const char* wanted) {
    for (; *name != 0 && *wanted != 0; ++name, ++wanted) {
        // Only the name is upper-cased (subtracting 32 maps 'a'–'z' to 'A'–'Z'), so `wanted` must
        // be upper case. "Temp" matches "TEMP".
        char c = *name >= 'a' && *name <= 'z' ? (char)(*name - 32) : *name;
        if (c != *wanted) return false;
    }
    return *name == *wanted;
}

static bool append_placeholder(const char* name, char* output, size_t* length) {
    char number[32];
    if (same_name(name, "TEMP")) return append_temporary_folder(output, length);
    if (same_name(name, "HOME")) return append_folder(output, length, home_folder());
    if (same_name(name, "CACHE_DIR")) return append_cache_folder(output, length);
    if (same_name(name, "PROGRAM") || same_name(name, "PROGRAM_BASE")) return append_program(output, length, false);
    if (same_name(name, "PROGRAM_DIR")) return append_program(output, length, true);
    if (same_name(name, "RANDOM")) return append_random(output, length);
    struct timeval now;
    // The clock is read before the remaining names are told apart, even for {PID} and unknown
    // names.
    gettimeofday(&now, nullptr);
    if (same_name(name, "PID")) {
        snprintf(number, sizeof number, "%ld", (long)getpid());
    } else if (same_name(name, "TIME_US")) {
        // %06ld pads the microseconds, so 5 µs gives "000005".
        snprintf(number, sizeof number, "%06ld", (long)now.tv_usec);
    } else if (same_name(name, "TIME")) {
        // 100-nanosecond units since 1601-01-01, the Windows launcher's value for the same name.
        uint64_t units = ((uint64_t)now.tv_sec + 11644473600ull) * 10000000ull + (uint64_t)now.tv_usec * 10;
        snprintf(number, sizeof number, "%llu", (unsigned long long)units);
    } else {
        return false;
    }
    return append(output, length, number);
}

bool spec_as_utf8(const wchar_t* spec, char* text, size_t capacity) {
    size_t length = 0;
    for (; *spec != 0; ++spec) {
        uint32_t code = (uint32_t)*spec;
        if (code == '\\') code = '/';
        // Each step needs five free bytes: four for the longest UTF-8 sequence plus the
        // terminator. Code points above U+10FFFF and surrogate halves are refused.
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || length + 5 > capacity) return false;
        length += put_utf8(text + length, code);
    }
    text[length] = 0;
    return true;
}

bool expand_linux_spec(const wchar_t* spec, char output[RUN_PATH_CAPACITY]) {
    // Four bytes per unit covers the longest UTF-8 sequence of any character the output could
    // hold.
    static char text[4 * RUN_PATH_CAPACITY];
    if (!spec_as_utf8(spec, text, sizeof text)) return false;
    size_t length = 0;
    output[0] = 0;
    for (const char* c = text; *c != 0; ++c) {
        if (*c == '{') {
            const char* close = strchr(c + 1, '}');
            // An unterminated brace, or a name of 32 or more characters, fails the whole
            // expansion.
            if (close == nullptr || close - c - 1 >= PLACEHOLDER_NAME_LIMIT) return false;
            char name[PLACEHOLDER_NAME_LIMIT];
            memcpy(name, c + 1, (size_t)(close - c - 1));
            name[close - c - 1] = 0;
            if (!append_placeholder(name, output, &length)) return false;
            // Resumes after the closing brace. Slashes inside a placeholder's value are not
            // collapsed; only the spec's own slashes are.
            c = close;
        } else if (*c != '/' || length == 0 || output[length - 1] != '/') {
            // Separators in a row are one, as the system reads them.
            if (length + 2 > RUN_PATH_CAPACITY) return false;
            output[length++] = *c;
            output[length] = 0;
        }
    }
    while (length > 1 && output[length - 1] == '/') output[--length] = 0;
    // Trailing slashes go but a lone "/" stays. With TMPDIR=/tmp/, "{TEMP}\app\\x" gives
    // "/tmp/app/x".
    return output[0] == '/';
}

// `open` points at a '{' in the stored wide text. The name must follow it exactly, letter case
// aside, and then '}'.
static bool names_placeholder(const wchar_t* open, const char* name) {
    size_t i = 0;
    for (; name[i] != 0; ++i) {
        wchar_t c = open[1 + i];
        if (c >= L'a' && c <= L'z') c = (wchar_t)(c - 32);
        if (c != (wchar_t)name[i]) return false;
    }
    return open[1 + i] == L'}';
}

bool linux_spec_is_cached(const wchar_t* spec) {
    // Every brace is checked, not only the first. A brace that names none of the four leaves the
    // spec cached.
    for (const wchar_t* open = wcschr(spec, L'{'); open != nullptr; open = wcschr(open + 1, L'{')) {
        if (names_placeholder(open, "PID") || names_placeholder(open, "TIME") ||
            names_placeholder(open, "TIME_US") || names_placeholder(open, "RANDOM")) {
            return false;
        }
    }
    return true;
}

bool linux_spec_location(const wchar_t* spec, char location[RUN_PATH_CAPACITY]) {
    size_t length = 0;
    location[0] = 0;
    // Only a placeholder at the very start counts. Text before it gives no location.
    if (spec[0] != L'{') return false;
    if (names_placeholder(spec, "TEMP")) return append_temporary_folder(location, &length);
    if (names_placeholder(spec, "HOME")) return append_folder(location, &length, home_folder());
    if (names_placeholder(spec, "CACHE_DIR")) {
        // The flag is set here and never cleared in this file.
        location_is_cache_folder = true;
        return append_cache_folder(location, &length);
    }
    if (names_placeholder(spec, "PROGRAM_DIR") || names_placeholder(spec, "PROGRAM") ||
        names_placeholder(spec, "PROGRAM_BASE")) {
        // All three program names give the launcher's folder, since the file itself cannot hold a
        // directory.
        return append_program(location, &length, true);
    }
    return false;
}

bool directory_is_strictly_below(const char* directory, const char* location) {
    size_t length = strlen(location);
    // The root's value is empty: every absolute directory starts below it.
    if (strncmp(directory, location, length) != 0 || directory[length] != '/' || directory[length + 1] == 0) {
        return false;
    }
    for (const char* component = directory + length + 1;;) {
        const char* end = strchr(component, '/');
        size_t size = end != nullptr ? (size_t)(end - component) : strlen(component);
        // An empty component, from a doubled or trailing slash, is refused too. With location
        // /tmp, "/tmp/a/../b" is refused.
        if (size == 0 || (component[0] == '.' && (size == 1 || (size == 2 && component[1] == '.')))) return false;
        if (end == nullptr) return true;
        component = end + 1;
    }
}

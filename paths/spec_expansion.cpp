// Spec expansion. Operating-system independent; folders, time and the process id come through
// the platform seam, stored values through the environment.
#include "paths/spec_expansion.h"

#include <stdio.h>
#include <stdlib.h>
#include <wctype.h>

#include "launcher/failure.h"
#include "paths/bounded_text.h"
#include "paths/decimal_text.h"
#include "paths/environment.h"
#include "paths/program_path.h"
#include "paths/random_component.h"
#include "platform/os.h"

// The longest formatted number has 20 characters.
enum { NUMBER_TEXT_CAPACITY = 32 };

enum Placeholder {
    PLACEHOLDER_TEMP,
    PLACEHOLDER_PROGRAM,
    PLACEHOLDER_PROGRAM_BASE,
    PLACEHOLDER_PROGRAM_DIR,
    PLACEHOLDER_PID,
    PLACEHOLDER_HOME,
    PLACEHOLDER_CACHE_DIR,
    PLACEHOLDER_RANDOM,
    PLACEHOLDER_TIME_US,
    PLACEHOLDER_TIME,
    PLACEHOLDER_UNKNOWN,
};

static const wchar_t* const placeholder_names[] = {
    L"TEMP", L"PROGRAM", L"PROGRAM_BASE", L"PROGRAM_DIR", L"PID",
    L"HOME", L"CACHE_DIR", L"RANDOM", L"TIME_US", L"TIME",
};

static wchar_t fold_ascii(wchar_t c) { return (c >= L'a' && c <= L'z') ? (wchar_t)(c - 32) : c; }

static bool equals_ignoring_ascii_case(const wchar_t* a, const wchar_t* b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (fold_ascii(*a) != fold_ascii(*b)) return false;
    }
    return *a == *b;
}

static Placeholder look_up_placeholder(const wchar_t* name) {
    for (int i = 0; i < PLACEHOLDER_UNKNOWN; ++i) {
        if (equals_ignoring_ascii_case(name, placeholder_names[i])) return (Placeholder)i;
    }
    return PLACEHOLDER_UNKNOWN;
}

// Appends the value stored in `variable`; false when it is not set.
static bool append_stored_value(wchar_t* end, size_t remaining, const char* variable) {
    wchar_t* stored = env_get(variable);
    if (stored == nullptr) return false;
    append_wide_bounded(end, stored, remaining);
    free(stored);
    return true;
}

// Stores a freshly computed value before appending it, so that every later expansion and
// every child process sees exactly the same text.
static void store_and_append(wchar_t* end, size_t remaining, const char* variable,
                             const wchar_t* fresh) {
    env_set(variable, fresh);
    append_wide_bounded(end, fresh, remaining);
}

static void append_process_id(wchar_t* end, size_t remaining) {
    wchar_t* parent = env_get("TARVOS_ONEFILE_PARENT");
    if (parent == nullptr) {
        char number[DECIMAL_TEXT_CAPACITY];
        append_narrow_widened(end, decimal_text(os_get_current_process_id(), 1, number), remaining);
        return;
    }
    for (const wchar_t* c = parent; *c != 0; ++c) {
        if (!iswdigit((wint_t)*c)) fail_abort();
    }
    append_wide_bounded(end, parent, remaining);
    free(parent);
}

static void append_random(wchar_t* end, size_t remaining) {
    if (append_stored_value(end, remaining, "TARVOS_ONEFILE_RANDOM")) return;
    wchar_t component[RANDOM_COMPONENT_CAPACITY];
    generate_random_component(component);
    store_and_append(end, remaining, "TARVOS_ONEFILE_RANDOM", component);
}

static void append_time_us(wchar_t* end, size_t remaining) {
    if (append_stored_value(end, remaining, "TARVOS_ONEFILE_TIME_US")) return;
    char digits[DECIMAL_TEXT_CAPACITY];
    wchar_t number[NUMBER_TEXT_CAPACITY] = {0};
    append_narrow_widened(number, decimal_text((os_get_system_time() / 10) % 1000000, 6, digits), NUMBER_TEXT_CAPACITY);
    store_and_append(end, remaining, "TARVOS_ONEFILE_TIME_US", number);
}

static void append_time(wchar_t* end, size_t remaining) {
    if (append_stored_value(end, remaining, "TARVOS_ONEFILE_START")) return;
    char digits[DECIMAL_TEXT_CAPACITY];
    wchar_t number[NUMBER_TEXT_CAPACITY] = {0};
    append_narrow_widened(number, decimal_text(os_get_system_time(), 1, digits), NUMBER_TEXT_CAPACITY);
    store_and_append(end, remaining, "TARVOS_ONEFILE_START", number);
}

// Writes the temporary directory at `end`. A directory that cannot be had or does not fit
// fails the expansion: going on without it would put the spec's remainder at the root of the
// current drive.
static bool append_temp_directory(wchar_t* end, size_t remaining) {
    uint32_t length = os_get_temp_path((uint32_t)remaining, end);
    if (length == 0 || length >= remaining) {
        *end = 0;
        return false;
    }
    return true;
}

static bool program_from_module_path = false;

void expand_program_from_module_path(bool module_path) { program_from_module_path = module_path; }

static bool append_program(wchar_t* end, size_t remaining) {
    if (program_from_module_path) {
        append_wide_bounded(end, get_program_path(false), remaining);
        return true;
    }
    wchar_t** argv = os_argument_vector();
    if (os_argument_count() < 1 || argv == nullptr || argv[0] == nullptr) fail_abort();
    append_wide_bounded(end, argv[0], remaining);
    return true;
}

// Writes the value of one placeholder at `end`; false fails the expansion.
static bool append_placeholder(Placeholder placeholder, wchar_t* end, size_t remaining) {
    switch (placeholder) {
    case PLACEHOLDER_TEMP:
        return append_temp_directory(end, remaining);
    case PLACEHOLDER_PROGRAM:
        return append_program(end, remaining);
    case PLACEHOLDER_PROGRAM_BASE: {
        if (!expand_spec(end, L"{PROGRAM}", remaining)) return false;
        size_t added = wcslen(end);
        if (added >= 4 && equals_ignoring_ascii_case(end + added - 4, L".exe")) end[added - 4] = 0;
        return true;
    }
    case PLACEHOLDER_PROGRAM_DIR: {
        if (!expand_spec(end, L"{PROGRAM}", remaining)) return false;
        wchar_t* last_backslash = wcsrchr(end, L'\\');
        if (last_backslash != nullptr) *last_backslash = 0;
        return true;
    }
    case PLACEHOLDER_PID:
        append_process_id(end, remaining);
        return true;
    case PLACEHOLDER_HOME:
        return append_known_folder(end, CSIDL_PROFILE_FOLDER, remaining);
    case PLACEHOLDER_CACHE_DIR:
        return append_known_folder(end, CSIDL_LOCAL_APPDATA_FOLDER, remaining);
    case PLACEHOLDER_RANDOM:
        append_random(end, remaining);
        return true;
    case PLACEHOLDER_TIME_US:
        append_time_us(end, remaining);
        return true;
    case PLACEHOLDER_TIME:
        append_time(end, remaining);
        return true;
    case PLACEHOLDER_UNKNOWN:
        break;
    }
    return false;
}

bool append_known_folder(wchar_t* output, int csidl, size_t remaining) {
    wchar_t folder[OS_FOLDER_PATH_CAPACITY];
    if (os_get_folder_path(csidl, folder) != 0) return false;
    append_wide_bounded(output, folder, remaining);
    return true;
}

bool expand_spec(wchar_t* output, const wchar_t* spec, size_t capacity) {
    wchar_t name[PLACEHOLDER_NAME_CAPACITY];
    size_t name_length = 0;
    bool in_placeholder = false;
    size_t length = 0;
    output[0] = 0;

    for (const wchar_t* c = spec; *c != 0; ++c) {
        if (*c == L'{') {
            // A brace inside a placeholder starts the name afresh.
            in_placeholder = true;
            name_length = 0;
        } else if (*c == L'}' && in_placeholder) {
            name[name_length] = 0;
            in_placeholder = false;
            Placeholder placeholder = look_up_placeholder(name);
            if (!append_placeholder(placeholder, output + length, capacity - length)) return false;
            length += wcslen(output + length);
            bool strip = placeholder == PLACEHOLDER_TEMP || placeholder == PLACEHOLDER_HOME ||
                         placeholder == PLACEHOLDER_CACHE_DIR;
            // The platform's folders end in a backslash; the spec supplies its own separator.
            // Stripping looks at the whole output but never before its first character.
            while (strip && length > 0 && output[length - 1] == L'\\') output[--length] = 0;
        } else if (in_placeholder) {
            if (name_length + 1 >= PLACEHOLDER_NAME_CAPACITY) {
                output[length] = 0;
                return false;
            }
            name[name_length++] = *c;
        } else {
            // A literal, including a '}' that closes nothing.
            if (length + 2 > capacity) return false;
            output[length++] = *c;
            output[length] = 0;
        }
    }
    output[length] = 0;
    return true;
}

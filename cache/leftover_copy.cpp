// The copy that does an ended cached start's removals. Operating-system independent.
#include "cache/leftover_copy.h"

#include <string.h>
#include <wctype.h>

#include "paths/bounded_text.h"
#include "paths/decimal_text.h"
#include "platform/os.h"

// Whether `name` is `base` (letter case aside), then "-" and anything: a version of the same
// application name in the folder of --cache.
static bool starts_with_folded(const wchar_t* name, const wchar_t* base, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (towupper((wint_t)name[i]) != towupper((wint_t)base[i])) return false;
    }
    return true;
}

bool leftovers_may_remain(const wchar_t* directory, bool keeps_newest) {
    static wchar_t pattern[PATH_CAPACITY];
    const wchar_t* separator = wcsrchr(directory, L'\\');
    if (separator == nullptr) return true;
    const wchar_t* own = separator + 1;
    size_t own_length = wcslen(own);
    // The versions of --cache are "{NAME}-{PAYLOAD_ID}": their common part ends at the last "-".
    size_t base_length = own_length;
    if (keeps_newest) {
        const wchar_t* dash = wcsrchr(own, L'-');
        if (dash == nullptr) return true;
        base_length = (size_t)(dash - own) + 1;
    }
    copy_wide_bounded(pattern, directory, PATH_CAPACITY);
    pattern[(size_t)(own - directory) + base_length] = 0;
    append_wide_bounded(pattern, L"*", PATH_CAPACITY);
    os_found_file found;
    os_handle search = os_find_first_file(pattern, &found);
    if (search == OS_INVALID_HANDLE) return os_last_error() != 2;  // nothing there at all
    int versions = 0;
    bool something = false;
    do {
        if (!starts_with_folded(found.name, own, base_length)) continue;
        if (wcsstr(found.name, L".new-") != nullptr || wcsstr(found.name, L".old-") != nullptr) something = true;
        else if (keeps_newest) ++versions;
    } while (!something && os_find_next_file(search, &found));
    os_find_close(search);
    // The one in use and the newest other are kept.
    return something || versions > 2;
}

bool format_leftover_copy_value(wchar_t* value, uint32_t process_id, const wchar_t* payload_id,
                                const wchar_t* directory) {
    char number[DECIMAL_TEXT_CAPACITY];
    decimal_text(process_id, 1, number);
    if (strlen(number) + wcslen(payload_id) + wcslen(directory) + 3 > LEFTOVER_COPY_VALUE_CAPACITY) return false;
    value[0] = 0;
    append_narrow_widened(value, number, LEFTOVER_COPY_VALUE_CAPACITY);
    append_wide_bounded(value, L" ", LEFTOVER_COPY_VALUE_CAPACITY);
    append_wide_bounded(value, payload_id, LEFTOVER_COPY_VALUE_CAPACITY);
    append_wide_bounded(value, L" ", LEFTOVER_COPY_VALUE_CAPACITY);
    append_wide_bounded(value, directory, LEFTOVER_COPY_VALUE_CAPACITY);
    return true;
}

bool parse_leftover_copy_value(const wchar_t* value, const wchar_t* payload_id, const wchar_t* expected_directory,
                               wchar_t* directory) {
    const wchar_t* at = value;
    size_t digits = 0;
    while (at[digits] >= L'0' && at[digits] <= L'9') ++digits;
    if (digits == 0 || digits > 10 || at[digits] != L' ') return false;
    at += digits + 1;
    size_t id_length = wcslen(payload_id);
    if (id_length == 0 || wcsncmp(at, payload_id, id_length) != 0 || at[id_length] != L' ') return false;
    at += id_length + 1;
    // An absolute path whose last component is the one the spec gives here.
    bool absolute = (at[0] != 0 && at[1] == L':' && at[2] == L'\\') || (at[0] == L'\\' && at[1] == L'\\');
    const wchar_t* given_last = wcsrchr(at, L'\\');
    const wchar_t* expected_last = wcsrchr(expected_directory, L'\\');
    if (!absolute || given_last == nullptr || expected_last == nullptr || wcslen(at) >= PATH_CAPACITY ||
        wcscmp(given_last, expected_last) != 0) {
        return false;
    }
    copy_wide_bounded(directory, at, PATH_CAPACITY);
    return true;
}

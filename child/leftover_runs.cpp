// The removal of directories that earlier default runs left behind. Operating-system
// independent.
#include "child/leftover_runs.h"

#include <atomic>

#include "cache/cache_siblings.h"
#include "paths/bounded_text.h"
#include "paths/random_component.h"
#include "platform/os.h"

enum { LEFTOVER_RUNS_PER_START = 8 };

static std::atomic<bool> stopping{false};

// Counts the decimal digits at `text`, at most `most`.
static size_t digits_at(const wchar_t* text, size_t most) {
    size_t n = 0;
    while (n < most && text[n] >= L'0' && text[n] <= L'9') ++n;
    return n;
}

static bool is_base64url(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' ||
           c == L'_';
}

bool is_run_directory_name(const wchar_t* name) {
    if (wcsncmp(name, L"onefile_", 8) != 0) return false;
    const wchar_t* at = name + 8;
    size_t id = digits_at(at, 10);
    if (id == 0 || at[id] != L'_') return false;
    at += id + 1;
    if (digits_at(at, 6) != 6 || at[6] != L'_') return false;
    at += 7;
    for (size_t i = 0; i < RANDOM_COMPONENT_CAPACITY - 1; ++i) {
        if (!is_base64url(at[i])) return false;
    }
    return at[RANDOM_COMPONENT_CAPACITY - 1] == 0;
}

void remove_leftover_runs(void) {
    static wchar_t pattern[PATH_CAPACITY];
    static wchar_t found_names[LEFTOVER_RUNS_PER_START][OS_FOUND_NAME_CAPACITY];
    static wchar_t path[PATH_CAPACITY];
    uint32_t folder_length = os_get_temp_path(PATH_CAPACITY, pattern);
    if (folder_length == 0 || folder_length + 10 >= PATH_CAPACITY) return;
    append_wide_bounded(pattern, L"onefile_*", PATH_CAPACITY);
    int count = 0;
    os_found_file found;
    os_handle search = os_find_first_file(pattern, &found);
    if (search == OS_INVALID_HANDLE) return;
    do {
        // A link or a file is never a run's directory; the name's short form may have matched.
        bool directory = (found.attributes & OS_FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                         (found.attributes & OS_FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        if (directory && is_run_directory_name(found.name)) {
            copy_wide_bounded(found_names[count++], found.name, OS_FOUND_NAME_CAPACITY);
        }
    } while (count < LEFTOVER_RUNS_PER_START && os_find_next_file(search, &found));
    os_find_close(search);
    // The removals wait until the listing is closed, so that the folder does not change under it.
    for (int i = 0; i < count && !stopping.load(); ++i) {
        pattern[folder_length] = 0;
        copy_wide_bounded(path, pattern, PATH_CAPACITY);
        append_wide_bounded(path, found_names[i], PATH_CAPACITY);
        // This run's own directory is held, as every live run's is: the open for deletion that
        // would prove it fails.
        remove_if_dead(path);
    }
}

void start_removing_leftover_runs(void) {
    stopping.store(false);
    os_start_background_work(remove_leftover_runs);
}

void stop_removing_leftover_runs(void) { stopping.store(true); }

void forget_leftover_runs_stop(void) { stopping.store(false); }

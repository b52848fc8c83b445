// Child command line. Operating-system independent; splitting and the own path come through
// the platform seam.
#include "child/child_command_line.h"

#include <stdint.h>

#include "launcher/failure.h"
#include "platform/os.h"

wchar_t own_module_path[PATH_CAPACITY];
wchar_t child_command_line[CHILD_COMMAND_LINE_CAPACITY];

void fill_own_module_path(void) {
    if (own_module_path[0] != 0) return;
    // A cut path would start another file; only a whole one will do.
    uint32_t length = os_get_module_file_name(own_module_path, PATH_CAPACITY);
    if (length == 0 || length >= PATH_CAPACITY) fail_abort();
}

wchar_t* build_child_command_line(void) {
    fill_own_module_path();
    return build_command_line_for(own_module_path);
}

wchar_t* build_command_line_for(const wchar_t* program) {
    int count = 0;
    wchar_t** arguments = os_command_line_to_argv(os_get_command_line(), &count);
    if (arguments == nullptr || count < 1) fail_abort();
    child_command_line[0] = 0;
    arguments[0] = (wchar_t*)program;
    for (int i = 0; i < count; ++i) {
        if (i >= 1) append_wide_bounded(child_command_line, L" ", CHILD_COMMAND_LINE_CAPACITY);
        append_argument(child_command_line, arguments[i], CHILD_COMMAND_LINE_CAPACITY);
    }
    return child_command_line;
}

// An empty argument needs quotes as much as one with a blank: written bare it would be nothing
// at all, and the child would not see it.
static bool needs_quotes(const wchar_t* argument) {
    if (*argument == 0) return true;
    for (const wchar_t* c = argument; *c != 0; ++c) {
        if (*c == L' ' || *c == L'\t' || *c == L'\n' || *c == L'\v' || *c == L'"') return true;
    }
    return false;
}

// Appends `count` copies of `unit` at `*length`, keeping room for the terminator.
static void append_units(wchar_t* command_line, size_t* length, wchar_t unit, size_t count,
                         size_t capacity) {
    for (size_t i = 0; i < count; ++i) {
        if (*length + 2 > capacity) fail_abort();
        command_line[(*length)++] = unit;
    }
    command_line[*length] = 0;
}

void append_argument(wchar_t* command_line, const wchar_t* argument, size_t capacity) {
    if (!needs_quotes(argument)) {
        append_wide_bounded(command_line, argument, capacity);
        return;
    }
    size_t length = wcslen(command_line);
    append_units(command_line, &length, L'"', 1, capacity);
    const wchar_t* c = argument;
    for (;;) {
        size_t backslashes = 0;
        while (*c == L'\\') {
            ++backslashes;
            ++c;
        }
        if (*c == 0) {
            // Before the closing quote every backslash is doubled, so that none escapes it.
            append_units(command_line, &length, L'\\', 2 * backslashes, capacity);
            break;
        }
        if (*c == L'"') {
            append_units(command_line, &length, L'\\', 2 * backslashes + 1, capacity);
        } else {
            append_units(command_line, &length, L'\\', backslashes, capacity);
        }
        append_units(command_line, &length, *c, 1, capacity);
        ++c;
    }
    append_units(command_line, &length, L'"', 1, capacity);
}

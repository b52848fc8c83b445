// Failure reporting: message texts, streams and endings. Operating-system independent; the
// system's error text and the silent abort come through the platform seam.
#include "launcher/failure.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/directory_spec.h"
#include "paths/decimal_text.h"
#include "platform/os.h"

// A path or spec rendered for "%s": at most 4095 units, each at most 3 bytes of UTF-8.
static char rendered_text[4096 * 4];

// Renders wide text as UTF-8, so that a path with characters outside the narrow character set
// reaches the reader whole instead of being cut off by the runtime's wide conversion. A lone
// surrogate becomes '?'.
static const char* render_wide(const wchar_t* text) {
    size_t out = 0;
    const size_t limit = sizeof rendered_text - 5;
    for (size_t i = 0; text[i] != 0 && out < limit; ++i) {
        uint32_t c = (uint32_t)text[i];
        if (c >= 0xD800 && c <= 0xDBFF && (uint32_t)text[i + 1] >= 0xDC00 &&
            (uint32_t)text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + ((uint32_t)text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = '?';
        }
        if (c < 0x80) {
            rendered_text[out++] = (char)c;
        } else if (c < 0x800) {
            rendered_text[out++] = (char)(0xC0 | (c >> 6));
            rendered_text[out++] = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            rendered_text[out++] = (char)(0xE0 | (c >> 12));
            rendered_text[out++] = (char)(0x80 | ((c >> 6) & 0x3F));
            rendered_text[out++] = (char)(0x80 | (c & 0x3F));
        } else {
            rendered_text[out++] = (char)(0xF0 | (c >> 18));
            rendered_text[out++] = (char)(0x80 | ((c >> 12) & 0x3F));
            rendered_text[out++] = (char)(0x80 | ((c >> 6) & 0x3F));
            rendered_text[out++] = (char)(0x80 | (c & 0x3F));
        }
    }
    rendered_text[out] = 0;
    return rendered_text;
}

// A failure line as a message box shows it: the line without its line end, in UTF-16.
static wchar_t dialog_text[sizeof rendered_text + 1024];

// The length of the UTF-8 sequence that `lead` starts; 0 for a byte that starts none.
static int sequence_length(uint32_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Decodes the UTF-8 of `text` (fixed texts, rendered paths, the system's text) into
// dialog_text without the line end; a byte that starts no well-formed sequence becomes U+FFFD.
static void widen_for_dialog(const char* text) {
    const unsigned char* in = (const unsigned char*)text;
    size_t out = 0;
    const size_t limit = sizeof dialog_text / sizeof dialog_text[0] - 3;
    while (*in != 0 && out < limit) {
        int length = sequence_length(in[0]);
        uint32_t value = length == 1 ? in[0] : in[0] & (0x7F >> length);
        int taken = 1;
        while (taken < length && (in[taken] & 0xC0) == 0x80) value = value << 6 | (in[taken++] & 0x3F);
        static const uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (length == 0 || taken < length || value < smallest[length] || (value >= 0xD800 && value <= 0xDFFF) ||
            value > 0x10FFFF) {
            dialog_text[out++] = 0xFFFD;
            ++in;
            continue;
        }
        in += length;
        if (value >= 0x10000) {
            dialog_text[out++] = (wchar_t)(0xD800 + ((value - 0x10000) >> 10));
            dialog_text[out++] = (wchar_t)(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            dialog_text[out++] = (wchar_t)value;
        }
    }
    while (out > 0 && (dialog_text[out - 1] == L'\n' || dialog_text[out - 1] == L'\r')) --out;
    dialog_text[out] = 0;
}

// With --failure-dialog, shows `line` in a message box as well when `stream` (OS_STANDARD_OUTPUT
// or OS_STANDARD_ERROR) reaches nothing, as for a GUI program started from Explorer. Without
// the option it makes no call at all.
static void show_unseen_line(int stream, const char* line) {
    if (!stored_failure_dialog() || os_standard_stream_reaches_anything(stream)) return;
    widen_for_dialog(line);
    os_show_failure_dialog(dialog_text);
}

// A failure line as print_error_line composes it: the longest holds three rendered texts.
static char error_line[3 * sizeof rendered_text + 1024];

// Composes `format` with its arguments into error_line: "%s" takes a text, "%ld" a long, and
// nothing else is asked for. A text that does not fit is cut.
static void compose_line(const char* format, va_list arguments) {
    size_t out = 0;
    const size_t limit = sizeof error_line - 1;
    for (const char* f = format; *f != 0 && out < limit; ++f) {
        const char* piece = nullptr;
        char number[DECIMAL_TEXT_CAPACITY];
        if (f[0] == '%' && f[1] == 's') {
            piece = va_arg(arguments, const char*);
            f += 1;
        } else if (f[0] == '%' && f[1] == 'l' && f[2] == 'd') {
            piece = decimal_text(va_arg(arguments, long), 1, number);
            f += 2;
        } else {
            error_line[out++] = *f;
            continue;
        }
        while (*piece != 0 && out < limit) error_line[out++] = *piece++;
    }
    error_line[out] = 0;
}

// The composed line to standard error in one write, and the same line to show_unseen_line.
static void print_error_line(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    compose_line(format, arguments);
    va_end(arguments);
    fputs(error_line, stderr);
    show_unseen_line(OS_STANDARD_ERROR, error_line);
}

void fail_with_message(const char* text) {
    puts(text);
    show_unseen_line(OS_STANDARD_OUTPUT, text);
    exit(2);
}

// The system's text for `code` without its line end, allocated by the system; null when it has
// none. Freed with os_free_system_message.
static char* system_text_of(uint32_t code) {
    char* system_text = nullptr;
    uint32_t length = os_format_system_message(code, &system_text);
    if (length > 0) {
        // The system's texts end in "\r\n"; only the line ends go, blanks and the period stay.
        for (uint32_t i = length; i-- > 0;) {
            if (system_text[i] != '\r' && system_text[i] != '\n') break;
            system_text[i] = 0;
        }
    }
    return system_text;
}

void print_system_error(const char* text, uint32_t code) {
    char* system_text = system_text_of(code);
    print_error_line("%s ([Error %ld] %s)\n", text, (long)(int32_t)code,
                     system_text != nullptr ? system_text : "");
    os_free_system_message(system_text);
}

void fail_load_missing_import(uint32_t code, const char* missing, const char* importer) {
    char* system_text = system_text_of(code);
    print_error_line("Error, load DLL. ([Error %ld] %s)\nError, '%s', which '%s' imports, is neither in the "
                     "application's folder nor in the system's.\n",
                     (long)(int32_t)code, system_text != nullptr ? system_text : "", missing, importer);
    os_free_system_message(system_text);
    exit(2);
}

void fail_with_system_error(const char* text, uint32_t code) {
    print_system_error(text, code);
    exit(2);
}

void fail_open_for_writing(const wchar_t* path) {
    print_error_line("Error, failed to open '%s' for writing.\n", render_wide(path));
    exit(2);
}

void fail_foreign_directory(const wchar_t* path) {
    print_error_line("Error, cached directory '%s' is not owned by the current user.\n", render_wide(path));
    exit(2);
}

// The spec and the directory rendered before the location reuses rendered_text, so that the
// line is one write (and one dialog, with --failure-dialog).
static char rendered_spec[sizeof rendered_text];
static char rendered_directory[sizeof rendered_text];

void fail_directory_outside_location(const wchar_t* spec, const wchar_t* directory,
                                     const wchar_t* location) {
    strcpy(rendered_spec, render_wide(spec));
    strcpy(rendered_directory, render_wide(directory));
    print_error_line("Error, directory spec '%s' names '%s', which is not a folder below '%s'.\n", rendered_spec,
                     rendered_directory, render_wide(location));
    exit(2);
}

void fail_shared_directory(const wchar_t* path) {
    print_error_line("Error, cached directory '%s' can be changed by other users.\n", render_wide(path));
    exit(2);
}

void fail_linked_directory(const wchar_t* path) {
    print_error_line("Error, cached directory '%s' is reached through a link.\n", render_wide(path));
    exit(2);
}

void fail_not_made_here(const wchar_t* path) {
    print_error_line("Error, cached directory '%s' was not made by this launcher; move it elsewhere or remove it, "
                     "then start the application again.\n",
                     render_wide(path));
    exit(2);
}

void fail_other_application(const wchar_t* path, const wchar_t* other) {
    // render_wide keeps one text at a time: the first is copied aside.
    static char rendered_path[sizeof rendered_text];
    const char* first = render_wide(path);
    memcpy(rendered_path, first, strlen(first) + 1);
    print_error_line("Error, cached directory '%s' holds the application of '%s'; give this one a directory of its "
                     "own.\n",
                     rendered_path, render_wide(other));
    exit(2);
}

void fail_expand_spec(const wchar_t* spec) {
    print_error_line("Error, couldn't runtime expand spec '%s'.\n", render_wide(spec));
    // abort does not flush; the message must reach its handle before the process ends.
    fflush(stderr);
    os_abort();
}

void fail_decode(void) { fail_with_message("Error, couldn't decode attached data."); }

void fail_missing_header(void) { fail_with_message("Error, couldn't find attached data header."); }

void fail_out_of_memory(void) { fail_with_message("Error, couldn't allocate memory."); }

void fail_unpack(void) {
    uint32_t code = os_last_error();
    fail_with_system_error("Error, couldn't unpack file to target path.", code);
}

void fail_abort(void) { os_abort(); }

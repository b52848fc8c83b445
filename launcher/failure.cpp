// Failure reporting: message texts, streams and endings. Operating-system independent; the
// system's error text and the silent abort come through the platform seam.
#include "launcher/failure.h"

#include <stdio.h>
#include <stdlib.h>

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

void fail_with_message(const char* text) {
    puts(text);
    exit(2);
}

void print_system_error(const char* text, uint32_t code) {
    char* system_text = nullptr;
    uint32_t length = os_format_system_message(code, &system_text);
    if (length > 0) {
        // The system's texts end in "\r\n"; only the line ends go, blanks and the period stay.
        for (uint32_t i = length; i-- > 0;) {
            if (system_text[i] != '\r' && system_text[i] != '\n') break;
            system_text[i] = 0;
        }
    }
    fprintf(stderr, "%s ([Error %ld] %s)\n", text, (long)(int32_t)code,
            system_text != nullptr ? system_text : "");
    os_free_system_message(system_text);
}

void fail_with_system_error(const char* text, uint32_t code) {
    print_system_error(text, code);
    exit(2);
}

void fail_open_for_writing(const wchar_t* path) {
    fprintf(stderr, "Error, failed to open '%s' for writing.\n", render_wide(path));
    exit(2);
}

void fail_foreign_directory(const wchar_t* path) {
    fprintf(stderr, "Error, cached directory '%s' is not owned by the current user.\n", render_wide(path));
    exit(2);
}

void fail_shared_directory(const wchar_t* path) {
    fprintf(stderr, "Error, cached directory '%s' can be changed by other users.\n", render_wide(path));
    exit(2);
}

void fail_linked_directory(const wchar_t* path) {
    fprintf(stderr, "Error, cached directory '%s' is reached through a link.\n", render_wide(path));
    exit(2);
}

void fail_expand_spec(const wchar_t* spec) {
    fprintf(stderr, "Error, couldn't runtime expand spec '%s'.\n", render_wide(spec));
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

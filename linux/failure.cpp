// The Linux stub's failure lines.
#include "linux/failure.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "launcher/failure.h"
#include "linux/run_directory.h"

// The capacity of both static buffers here; a line longer than this is cut, not split over two
// writes.
enum { FAILURE_LINE_CAPACITY = 8192 };

// One write, so that a line is never interleaved with the application's output.
static void write_line(const char* format, ...) {
    static char line[FAILURE_LINE_CAPACITY];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf gets one byte less than the buffer so that the line end always fits: for 8192
    // bytes, a text of 8190 bytes or more is cut to 8190, the newline goes at index 8190, and 8191
    // bytes are written.
    int length = vsnprintf(line, sizeof line - 1, format, arguments);
    va_end(arguments);
    // On an encoding error nothing is written, but the caller still ends the process.
    if (length < 0) return;
    if ((size_t)length > sizeof line - 2) length = (int)sizeof line - 2;
    line[length] = '\n';
    ssize_t ignored = write(STDERR_FILENO, line, (size_t)length + 1);
    (void)ignored;
}

void end_launcher(int code) {
    remove_run_directory();
    // _exit and not exit: no atexit handler runs, the application's included.
    _exit(code);
}

void fail_with_errno(const char* text, int error) {
    write_line("%s ([Error %d] %s)", text, error, strerror(error));
    end_launcher(2);
}

void fail_with_path_errno(const char* format, const char* path, int error) {
    static char text[FAILURE_LINE_CAPACITY];
    // The format is expanded here first, so the resulting text then passes through "%s" and any %
    // in the path is not read as a conversion.
    snprintf(text, sizeof text, format, path);
    fail_with_errno(text, error);
}

void fail_with_path(const char* format, const char* path) {
    write_line(format, path);
    end_launcher(2);
}

void fail_with_paths(const char* format, const char* first, const char* second) {
    write_line(format, first, second);
    end_launcher(2);
}

void fail_with_message(const char* text) {
    write_line("%s", text);
    end_launcher(2);
}

void fail_decode(void) { fail_with_message("Error, couldn't decode attached data."); }

void fail_missing_header(void) { fail_with_message("Error, couldn't find attached data header."); }

void fail_out_of_memory(void) { fail_with_message("Error, couldn't allocate memory."); }

// Exit code 3 and no line at all.
void fail_abort(void) { end_launcher(3); }

void fail_not_made_here_linux(const char* path) {
    fail_with_path("Error, cached directory '%s' was not made by this launcher; move it elsewhere or remove it, then "
                   "start the application again.",
                   path);
}

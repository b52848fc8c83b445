// How the Linux stub reports a failure: one line on standard error, the run's directory
// removed, then the process ends with exit code 2 (3 for a fault without a message). The
// messages the payload reader and the settings share with the Windows launcher come through
// launcher/failure.h, implemented here for this system.
#pragma once

// "TEXT ([Error CODE] SYSTEM TEXT)", the system's text for errno value `error`.
[[noreturn]] void fail_with_errno(const char* text, int error);

// FORMAT with one %s, which receives `path`, then " ([Error CODE] SYSTEM TEXT)" for errno
// value `error`.
[[noreturn]] void fail_with_path_errno(const char* format, const char* path, int error);

// FORMAT with one %s, which receives `path`; a line end is added.
[[noreturn]] void fail_with_path(const char* format, const char* path);

// FORMAT with two %s, for `first` and `second`; a line end is added.
[[noreturn]] void fail_with_paths(const char* format, const char* first, const char* second);

// "Error, cached directory 'PATH' was not made by this launcher; move it elsewhere or remove it,
// then start the application again.": what stands at the name is no directory a start made (a
// folder of the user's, a file, a link), and nothing of it is touched.
[[noreturn]] void fail_not_made_here_linux(const char* path);

// Removes what the run made so far (the run's directory, once it exists) and ends the process
// at once with `code`: no exit handlers, nothing of the application's left to run.
[[noreturn]] void end_launcher(int code);

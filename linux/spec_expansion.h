// A stored directory spec expanded on Linux. The packer stores specs with backslashes, as the
// Windows launcher reads them; here each backslash is a slash. Placeholders (names between
// braces, ASCII letter case aside): {TEMP} ($TMPDIR when absolute, else /tmp), {HOME} ($HOME
// when absolute, else the user's entry in the password database), {CACHE_DIR}
// ($XDG_CACHE_HOME when absolute, else {HOME}/.cache), {PROGRAM} and {PROGRAM_BASE} (the
// launcher file's path: no extension to drop), {PROGRAM_DIR} (its folder), {PID}, {TIME} (100 ns
// units since 1601, as on Windows), {TIME_US} (six digits, the microsecond within the second)
// and {RANDOM} (eleven base64url characters).
#pragma once

#include <stddef.h>
#include <wchar.h>

#include "linux/run_location.h"

// The spec as UTF-8 text with slashes, for messages and expansion; false for text that is not
// valid Unicode or does not fit.
bool spec_as_utf8(const wchar_t* spec, char* text, size_t capacity);

// Expands `spec` into `output`: an absolute path without a trailing slash. False for an
// unknown or unterminated placeholder, a folder that cannot be had, a result that does not fit
// or is not absolute.
bool expand_linux_spec(const wchar_t* spec, char output[RUN_PATH_CAPACITY]);

// Whether the spec names the same directory at every start: it has none of {PID}, {TIME},
// {TIME_US} and {RANDOM}.
bool linux_spec_is_cached(const wchar_t* spec);

// The folder the spec starts from ({TEMP}, {HOME}, {CACHE_DIR}, {PROGRAM_DIR}, or for
// {PROGRAM}/{PROGRAM_BASE} the launcher's folder) into `location`; false for a spec that starts
// with none of them: the packer stores no other.
bool linux_spec_location(const wchar_t* spec, char location[RUN_PATH_CAPACITY]);

// True when `directory` lies strictly below `location`: it begins with it and a slash, and no
// component after it is "." or "..".
bool directory_is_strictly_below(const char* directory, const char* location);

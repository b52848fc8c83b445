// Failures of the packer. Every refusal and every system error becomes one PackError whose
// text is the whole line the user sees after "tarvos-onefile: ": the file concerned, then
// the problem. Nothing is printed where the error arises, so a failure can never leave half
// a message or a second line behind.
#pragma once

#include <stdexcept>
#include <string>

#include "pack/file_path.h"

namespace pack {

// How the packer names itself at the start of every line it writes on standard error.
constexpr const char* kProgramName = "tarvos-onefile";

class PackError : public std::runtime_error {
public:
    explicit PackError(const std::string& line) : std::runtime_error(line) {}
};

// "WHAT: PROBLEM", with WHAT made printable (see printable()).
[[noreturn]] void fail(const std::string& what, const std::string& problem);

// Writes "tarvos-onefile: warning: WHAT: PROBLEM" on standard error at once, for something
// that is no reason to refuse but will likely fail on the user's machine.
void warn(const std::string& what, const std::string& problem);

// "WHAT: DOING: the system's text for ERRNUM" (an error code of pack/os/os.h), e.g.
// "/app/x.dll: cannot read: Permission denied".
[[noreturn]] void fail_errno(const std::string& what, const std::string& doing, int errnum);

// A path or name made safe for a one-line message: C0 control characters, DEL and bytes that
// are not valid UTF-8 are written as \xNN, the C1 controls (U+0080 to U+009F) and the
// characters that reorder text on a terminal (the bidi embeddings, overrides and isolates
// U+202A to U+202E, U+2066 to U+2069) as \uNNNN, everything else as is. Where a backslash
// separates no folders (POSIX), it is written \\, so that an escape stays unambiguous. File
// names and texts come from outside; a newline in one must not split the message, and U+009B
// (a terminal's control sequence introducer) or U+202E must not rewrite or reorder it.
std::string printable(const std::string& bytes);

// printable as a system of STYLE writes it: PathStyle::windows keeps backslashes as they are,
// for texts in which a backslash separates folders whatever system runs the packer (an
// --extract-dir spec, a payload name), and for whole lines, whose parts are printable already.
std::string printable(const std::string& bytes, PathStyle style);

}  // namespace pack

// Failures of the packer. Every refusal and every system error becomes one PackError whose
// text is the whole line the user sees after "tarvos-onefile: ": the file concerned, then
// the problem. Nothing is printed where the error arises, so a failure can never leave half
// a message or a second line behind.
#pragma once

#include <stdexcept>
#include <string>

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

// A path or name made safe for a one-line message: control characters, DEL, backslashes and
// bytes that are not valid UTF-8 are written as \xNN (a backslash as \\), everything else as
// is. File names come from outside; a newline in one must not split the message.
std::string printable(const std::string& bytes);

}  // namespace pack

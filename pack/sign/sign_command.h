// The user's signing command (--sign-command): split into arguments once, when the options are
// read, and filled in for each file. The placeholders are replaced inside the split arguments,
// never in the text before splitting, so a path with blanks, quotes or any other character
// stays one argument, and no shell ever reads it.
#pragma once

#include <string>
#include <vector>

namespace pack::sign {

// How a command's text is split: POSIX shell words (the Linux packer), or the Windows
// command-line rules (the Windows packer). See command_words.h.
enum class CommandStyle { kPosix, kWindows };

class SignCommand {
public:
    // Splits TEXT and checks its placeholders: "{}" names the file for a signer that signs in
    // place; "{in}" and "{out}" (both) the file and a new path for one that writes a new file.
    // Throws UsageError (one line showing TEXT as typed) for an empty command, one that cannot
    // be split, one without a placeholder, "{in}" without "{out}" or the reverse, "{}" with
    // them, or one whose program is a batch file (.bat, .cmd) or cmd.exe, in either style.
    SignCommand(const std::string& text, CommandStyle style);

    bool writes_new_file() const { return writes_new_file_; }
    const std::string& text() const { return text_; }

    // The arguments for signing FILE; OUT is where a signer that writes a new file writes it
    // (ignored for one that signs in place).
    std::vector<std::string> arguments(const std::string& file, const std::string& out) const;

private:
    std::string text_;
    std::vector<std::string> words_;
    bool writes_new_file_ = false;
};

}  // namespace pack::sign

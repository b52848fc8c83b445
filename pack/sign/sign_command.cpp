#include "pack/sign/sign_command.h"

#include "pack/error.h"
#include "pack/options.h"
#include "pack/sign/command_words.h"

namespace pack::sign {

namespace {

constexpr const char* kInPlace = "{}";
constexpr const char* kIn = "{in}";
constexpr const char* kOut = "{out}";

bool holds(const std::vector<std::string>& words, const std::string& placeholder) {
    for (const std::string& word : words) {
        if (word.find(placeholder) != std::string::npos) return true;
    }
    return false;
}

// WORD with every placeholder replaced, left to right, so that a value holding a placeholder's
// text is never replaced again.
std::string substitute(const std::string& word, const std::string& file, const std::string& out) {
    std::string result;
    for (size_t i = 0; i < word.size();) {
        if (word.compare(i, 2, kInPlace) == 0) {
            result += file;
            i += 2;
        } else if (word.compare(i, 4, kIn) == 0) {
            result += file;
            i += 4;
        } else if (word.compare(i, 5, kOut) == 0) {
            result += out;
            i += 5;
        } else {
            result.push_back(word[i++]);
        }
    }
    return result;
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ascii_letters(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i) {
        if (lower_ascii(a[i]) != b[i]) return false;
    }
    return i == a.size() && b[i] == 0;
}

// The program's file name as Windows finds it: after either slash and a drive's colon, without
// the dots and blanks it ends in, which Windows drops ("sign.cmd. " is sign.cmd).
std::string windows_file_name(const std::string& program) {
    size_t cut = program.find_last_of("/\\:");
    std::string name = cut == std::string::npos ? program : program.substr(cut + 1);
    size_t end = name.find_last_not_of(". ");
    return end == std::string::npos ? std::string() : name.substr(0, end + 1);
}

// Why PROGRAM cannot be the signer, or "". CreateProcess runs a batch file through cmd.exe,
// which reads the whole command line again by its own rules: the C runtime's quoting keeps
// "x&y.dll" one argument for a program, but for cmd.exe the '&' ends the command and starts
// another, so a file of the application could run a program of its choosing. cmd.exe named
// as the program ("cmd /c sign.cmd {}") reads its arguments the same way. No quoting is safe
// for every name cmd.exe may see ('%' is expanded even inside quotes), so these are refused
// on both packers, which then accept the same commands.
std::string shell_program_problem(const std::string& program) {
    std::string name = windows_file_name(program);
    size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    const char* what = nullptr;
    if (same_ascii_letters(extension, ".bat") || same_ascii_letters(extension, ".cmd")) {
        what = "is a batch file, which Windows runs through cmd.exe";
    } else if (same_ascii_letters(name, "cmd") || same_ascii_letters(name, "cmd.exe")) {
        what = "is cmd.exe";
    }
    if (what == nullptr) return "";
    return "runs '" + printable(program) + "', which " + what +
           ": cmd.exe reads characters such as & | % in a file's name as its own syntax, so no shell may run "
           "the signer; call your script from PowerShell (powershell -NoProfile -File sign.ps1 {}) or from a "
           "small program of your own";
}

}  // namespace

SignCommand::SignCommand(const std::string& text, CommandStyle style) : text_(text) {
    const std::string shown = "--sign-command '" + printable(text) + "'";
    if (style == CommandStyle::kPosix) {
        std::string problem;
        if (!split_posix_words(text, &words_, &problem)) throw UsageError(shown + " cannot be split: " + problem);
    } else {
        // Blanks before the program would make its name empty.
        size_t start = text.find_first_not_of(" \t");
        if (start != std::string::npos) words_ = split_windows_words(text.substr(start));
    }
    if (words_.empty() || words_[0].empty()) throw UsageError(shown + " names no program");
    std::string shell = shell_program_problem(words_[0]);
    if (!shell.empty()) throw UsageError(shown + " " + shell);
    bool in_place = holds(words_, kInPlace), in = holds(words_, kIn), out = holds(words_, kOut);
    if (!in_place && !in && !out) {
        throw UsageError(shown + " names no file: write {} where the file to sign in place goes, or {in} and "
                                 "{out} for a signer that writes a signed copy");
    }
    if (in_place && (in || out)) throw UsageError(shown + " mixes {} with {in} and {out}: use one or the other");
    if (in != out) throw UsageError(shown + " has " + (in ? "{in} without {out}" : "{out} without {in}"));
    writes_new_file_ = in;
}

std::vector<std::string> SignCommand::arguments(const std::string& file, const std::string& out) const {
    std::vector<std::string> arguments;
    for (const std::string& word : words_) arguments.push_back(substitute(word, file, out));
    return arguments;
}

}  // namespace pack::sign

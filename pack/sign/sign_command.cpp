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

/*
 * Splits command text into argument words, either by POSIX shell rules or by Windows rules: the
 * program name is read first with no backslash rule, then the later arguments follow the C runtime
 * rules. It also builds a Windows command line back from arguments. The POSIX splitter reports
 * failure through PROBLEM, while the Windows splitter accepts any text. quote_windows_argument
 * undoes exactly the rules the Windows splitter applies after the program, so a quoted argument
 * comes back unchanged.
 */
#include "pack/sign/command_words.h"

namespace pack::sign {

namespace {

bool posix_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool windows_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool split_posix_words(const std::string& text, std::vector<std::string>* words, std::string* problem) {
    words->clear();
    std::string word;
    bool in_word = false;  // a word has begun, even an empty one ('' is a word)
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        char c = text[i];
        if (posix_blank(c)) {
            if (in_word) words->push_back(word);
            word.clear();
            in_word = false;
            ++i;
        } else if (c == '\'') {
            size_t close = text.find('\'', i + 1);
            if (close == std::string::npos) {
                *problem = "an unterminated single quote";
                return false;
            }
            // Single-quoted text is copied with no escapes, and it marks a word as begun even when
            // empty, so "a '' b" gives three words, the middle one empty.
            word.append(text, i + 1, close - i - 1);
            in_word = true;
            i = close + 1;
        } else if (c == '"') {
            in_word = true;
            ++i;
            for (;;) {
                if (i >= n) {
                    *problem = "an unterminated double quote";
                    return false;
                }
                char d = text[i];
                if (d == '"') {
                    ++i;
                    break;
                }
                if (d == '\\' && i + 1 < n &&
                    (text[i + 1] == '"' || text[i + 1] == '\\' || text[i + 1] == '$' || text[i + 1] == '`' ||
                     text[i + 1] == '\n')) {
                    if (text[i + 1] != '\n') word.push_back(text[i + 1]);
                    i += 2;
                    continue;
                }
                word.push_back(d);
                ++i;
            }
        } else if (c == '\\') {
            if (i + 1 >= n) {
                *problem = "a backslash at the end";
                return false;
            }
            // Outside quotes, backslash-newline only joins lines: it neither adds a character nor
            // begins a word.
            if (text[i + 1] != '\n') {
                word.push_back(text[i + 1]);
                in_word = true;
            }
            i += 2;
        } else {
            word.push_back(c);
            in_word = true;
            ++i;
        }
    }
    if (in_word) words->push_back(word);
    return true;
}

std::vector<std::string> split_windows_words(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    const size_t n = text.size();
    // The program: no backslash rule, a quote only at its start or end.
    std::string program;
    if (i < n && text[i] == '"') {
        size_t close = text.find('"', i + 1);
        // An unclosed quote lets the program's name run to the end of the text.
        if (close == std::string::npos) close = n;
        program = text.substr(i + 1, close - i - 1);
        i = close < n ? close + 1 : n;
    } else {
        while (i < n && !windows_blank(text[i])) program.push_back(text[i++]);
    }
    words.push_back(program);
    while (i < n && windows_blank(text[i])) ++i;

    // The rest, as the C runtime and CommandLineToArgvW read it. QUOTES counts the quotes of a
    // run (with the opening one), which is how a third quote in a row becomes a literal one.
    std::string word;
    bool in_word = false;
    int quotes = 0;
    size_t backslashes = 0;
    while (i < n) {
        char c = text[i];
        // A blank separates words only while no quoting is open; QUOTES is 1 inside quotes.
        if (windows_blank(c) && quotes == 0) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
            backslashes = 0;
            ++i;
            continue;
        }
        in_word = true;
        if (c == '\\') {
            word.push_back(c);
            ++backslashes;
            ++i;
        } else if (c == '"') {
            if (backslashes % 2 == 0) {
                // The backslashes were already appended one by one, so they are trimmed back here.
                // With four before a quote, two remain and the quote opens or closes quoting; with
                // three, one remains and the quote is literal.
                word.resize(word.size() - backslashes / 2);
                ++quotes;
            } else {
                word.resize(word.size() - backslashes / 2 - 1);
                word.push_back('"');
            }
            ++i;
            backslashes = 0;
            while (i < n && text[i] == '"') {
                if (++quotes == 3) {
                    word.push_back('"');
                    quotes = 0;
                }
                ++i;
            }
            if (quotes == 2) quotes = 0;
        } else {
            word.push_back(c);
            backslashes = 0;
            ++i;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

std::string quote_windows_argument(const std::string& argument) {
    // An empty argument must be quoted or it would vanish; \n and \v are quoted too, though the
    // splitter treats only space and tab as blanks.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and one more escapes the quote itself.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // Before the closing quote, too.
    quoted.append(2 * backslashes, '\\');
    quoted.push_back('"');
    return quoted;
}

std::string windows_command_line(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments[0].empty() || arguments[0].find('"') != std::string::npos) return "";
    std::string line = "\"" + arguments[0] + "\"";
    for (size_t i = 1; i < arguments.size(); ++i) line += " " + quote_windows_argument(arguments[i]);
    return line;
}

}  // namespace pack::sign

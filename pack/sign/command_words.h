// Splitting a command line into arguments, and quoting arguments back into a Windows command
// line: pure text rules, no system call, so that both packers' rules are tested natively.
// Strings are UTF-8; every character the rules treat specially is ASCII.
#pragma once

#include <string>
#include <vector>

namespace pack::sign {

// Splits TEXT as a POSIX shell splits a simple command, without any expansion: blanks (space,
// tab, newline) separate words; '...' keeps everything inside as it is; "..." too, except that
// a backslash before " \ $ ` or a newline stands for that character (a newline: for nothing);
// outside quotes a backslash makes the next character ordinary (before a newline: joins the
// lines). $, *, ?, ~, ;, | and the like are ordinary characters: no variable, pattern, tilde,
// pipe or list, since no shell runs. False, with *PROBLEM ("an unterminated single quote"),
// when TEXT cannot be split.
bool split_posix_words(const std::string& text, std::vector<std::string>* words, std::string* problem);

// Splits TEXT as CommandLineToArgvW splits a command line: the first argument (the program)
// runs to the next blank, or, when it starts with a quote, to the next quote, with no
// backslash rule; later arguments follow the C runtime's rules (2n backslashes and a quote: n
// backslashes and a quote that opens or closes; 2n+1 backslashes and a quote: n backslashes
// and a literal quote; other backslashes are literal; within quotes, a third quote in a row is
// a literal one). Blanks are space and tab. Never fails.
std::vector<std::string> split_windows_words(const std::string& text);

// ARGUMENT quoted so that split_windows_words (and the C runtime of the program started) gives
// it back exactly: as it is when it is not empty and holds no blank or quote, else in quotes
// with the backslashes before a quote or the closing quote doubled.
std::string quote_windows_argument(const std::string& argument);

// A whole command line from ARGUMENTS, program first. The program's name is read back without
// backslash rules, so it is only put in quotes (a name holding a quote cannot be written: ""
// is returned for it, and for an empty list).
std::string windows_command_line(const std::vector<std::string>& arguments);

}  // namespace pack::sign

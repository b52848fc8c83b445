// The rules that turn --sign-command's text into arguments: POSIX shell words without any
// expansion (the Linux packer), the Windows command-line rules and their quoting back (the
// Windows packer), and the placeholders filled in after the split.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/error.h"
#include "pack/options.h"
#include "pack/sign/command_words.h"
#include "pack/sign/sign_command.h"

namespace {

using pack::sign::CommandStyle;
using pack::sign::SignCommand;
using Words = std::vector<std::string>;

// One splitting case: the text as typed and the words it must yield.
struct SplitCase {
    const char* name;
    std::string text;
    Words want;
};

TEST(SignCommandWords, PosixTable) {
    // Only backslash before ", \, $ or `, and backslash before a newline, are escapes inside
    // double quotes, so "\n" stays two characters; a backslash-newline is dropped both outside and
    // inside quotes.
    const SplitCase cases[] = {
        {"blanks", " a\tb \n c ", {"a", "b", "c"}},
        {"single quotes keep everything", "'a b' '$HOME \\ \"x\"'", {"a b", "$HOME \\ \"x\""}},
        {"double quotes with their four escapes", "\"a \\\" \\\\ \\$ \\` \\n b\"", {"a \" \\ $ ` \\n b"}},
        {"backslash outside quotes", "a\\ b c\\'d \\\\", {"a b", "c'd", "\\"}},
        {"joined lines", "a\\\nb \"c\\\nd\"", {"ab", "cd"}},
        {"empty words are words", "'' \"\" x''", {"", "", "x"}},
        {"no expansion of any kind", "$HOME ~ *.dll a;b a|b `x` $(y)", {"$HOME", "~", "*.dll", "a;b", "a|b", "`x`", "$(y)"}},
        {"quotes inside a word", "-n'My App'\"!\"", {"-nMy App!"}},
        {"non-ASCII stays as it is", u8"sign 'ünï côde.dll'", {"sign", u8"ünï côde.dll"}},
        {"nothing", "  ", {}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Words words;
        std::string problem;
        ASSERT_TRUE(pack::sign::split_posix_words(c.text, &words, &problem)) << problem;
        EXPECT_EQ(words, c.want);
    }
    // In the second case the \" is escaped, so the double quote that opened the word never closes.
    const std::pair<std::string, std::string> bad[] = {
        {"a 'b", "an unterminated single quote"},
        {"a \"b\\\"", "an unterminated double quote"},
        {"a b\\", "a backslash at the end"},
    };
    for (const auto& [text, problem] : bad) {
        Words words;
        std::string got;
        EXPECT_FALSE(pack::sign::split_posix_words(text, &words, &got)) << text;
        EXPECT_EQ(got, problem) << text;
    }
}

// The results CommandLineToArgvW gives for these lines on Windows (and wine's copy of it).
TEST(SignCommandWords, WindowsTable) {
    // The first word follows the program-name rule, where backslashes are never escapes; later
    // words follow the 2n and 2n+1 backslash rules shown in the cases.
    const SplitCase cases[] = {
        {"program and arguments", "signtool sign /fd sha256 x.dll", {"signtool", "sign", "/fd", "sha256", "x.dll"}},
        {"quoted program keeps backslashes", "\"C:\\Program Files\\x\\signtool.exe\" a",
         {"C:\\Program Files\\x\\signtool.exe", "a"}},
        {"backslashes before no quote are literal", "p C:\\a\\b\\ \\\\server\\s", {"p", "C:\\a\\b\\", "\\\\server\\s"}},
        {"2n backslashes and a quote", "p \"a\\\\\" b", {"p", "a\\", "b"}},
        {"2n+1 backslashes and a quote", "p a\\\"b \\\\\\\"c", {"p", "a\"b", "\\\"c"}},
        {"quoted blanks", "p \"a b\"c \"\"", {"p", "a bc", ""}},
        {"three quotes in a row give one", "p \"a\"\"\"b\"", {"p", "a\"b"}},
        {"tabs separate", "p\ta\t\tb", {"p", "a", "b"}},
        {"non-ASCII", u8"p \"ünï côde.dll\"", {"p", u8"ünï côde.dll"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pack::sign::split_windows_words(c.text), c.want);
    }
}

TEST(SignCommandWords, WindowsQuotingRoundTrips) {
    // Covers blanks, quotes, trailing backslashes before the closing quote, a lone quote or
    // backslash, non-ASCII text and characters cmd.exe would treat as special, all of which must
    // survive quoting.
    const Words arguments = {"plain", "", "a b", "tab\there", "quote\"inside", "trailing\\", "trailing space\\",
                             "\\\\server\\share\\x y\\", "back\\\\\"quote", "\"", "\\", u8"ünï côde – x.dll",
                             "{}", "%TEMP%", "a^b&c|d"};
    Words line = {"C:\\Program Files\\signer.exe"};
    line.insert(line.end(), arguments.begin(), arguments.end());
    // The whole line must split back into the same words, program name included.
    EXPECT_EQ(pack::sign::split_windows_words(pack::sign::windows_command_line(line)), line);
    for (const std::string& a : arguments) {
        SCOPED_TRACE(a);
        EXPECT_EQ(pack::sign::split_windows_words("p " + pack::sign::quote_windows_argument(a)), (Words{"p", a}));
    }
    // The program word is read without escapes, so a name holding a double quote cannot be
    // written; an empty line is the answer.
    EXPECT_EQ(pack::sign::windows_command_line({"bad\"name"}), "");
}

TEST(SignCommand, PlaceholdersAreFilledInAfterTheSplit) {
    // The path holds a blank, quotes, $, a semicolon and a literal "{out}"; it must come through
    // as one unchanged argument, which shows the substituted text is not split or scanned for
    // placeholders again.
    const std::string odd = "/tmp/a b/it's \"x\" $HOME;rm -rf ~ {out}.dll";
    SignCommand in_place("signtool sign /fd sha256 '{}'", CommandStyle::kPosix);
    // {} means the signer changes the file in place, so no second path is used.
    EXPECT_FALSE(in_place.writes_new_file());
    EXPECT_EQ(in_place.arguments(odd, "unused"), (Words{"signtool", "sign", "/fd", "sha256", odd}));

    // {in} and {out} inside larger words, like -out={out} and a quoted "My {in} app", are replaced
    // in place within the word.
    SignCommand copy("osslsigncode sign -in {in} -out={out} -n \"My {in} app\"", CommandStyle::kPosix);
    EXPECT_TRUE(copy.writes_new_file());
    EXPECT_EQ(copy.arguments(odd, "/o u t"),
              (Words{"osslsigncode", "sign", "-in", odd, "-out=/o u t", "-n", "My " + odd + " app"}));

    SignCommand windows("\"C:\\Tools\\signtool.exe\" sign /f \"C:\\k s\\key.pfx\" {}", CommandStyle::kWindows);
    EXPECT_EQ(windows.arguments("C:\\app dir\\x.dll", ""),
              (Words{"C:\\Tools\\signtool.exe", "sign", "/f", "C:\\k s\\key.pfx", "C:\\app dir\\x.dll"}));
}

TEST(SignCommand, RefusalsNameTheCommandAsTyped) {
    // Each refusal is a UsageError whose message starts with the command quoted as typed, followed
    // by the specific reason.
    const std::pair<std::string, std::string> cases[] = {
        {"signer x.dll", "names no file"},
        {"signer {in}", "has {in} without {out}"},
        {"signer {out}", "has {out} without {in}"},
        {"signer {} {in} {out}", "mixes {} with {in} and {out}"},
        {"", "names no program"},
        {"'' {}", "names no program"},
        {"signer \"{}", "cannot be split: an unterminated double quote"},
    };
    for (const auto& [text, problem] : cases) {
        SCOPED_TRACE(text);
        try {
            SignCommand command(text, CommandStyle::kPosix);
            ADD_FAILURE() << "accepted";
        } catch (const pack::UsageError& e) {
            std::string line = e.what();
            EXPECT_EQ(line.rfind("--sign-command '" + text + "' ", 0), 0u) << line;
            EXPECT_NE(line.find(problem), std::string::npos) << line;
        }
    }
}

// A batch file runs through cmd.exe, which reads '&', '|' and '%' in a file's name as commands;
// cmd.exe named as the program does the same. Refused in both styles, whatever the letter case,
// path or the dots and blanks Windows drops; programs that merely look alike pass.
TEST(SignCommand, BatchFilesAndCmdAreRefusedInBothStyles) {
    // Each refused command is paired with the program text the message must name, as it stands
    // after splitting, trailing dot or blank included.
    const std::pair<std::string, std::string> refused[] = {
        {"sign.cmd {}", "sign.cmd"},
        {"SIGN.BAT {}", "SIGN.BAT"},
        {"\"C:\\Tools\\My Signer.Cmd\" {}", "C:\\Tools\\My Signer.Cmd"},
        {"tools/sign.bat {in} {out}", "tools/sign.bat"},
        {"sign.cmd. {}", "sign.cmd."},
        {"\"sign.bat \" {}", "sign.bat "},
        {"C:sign.cmd {}", "C:sign.cmd"},
        {"cmd /c sign.cmd {}", "cmd"},
        {"CMD.EXE /c signtool sign {}", "CMD.EXE"},
        {"C:\\Windows\\System32\\cmd.exe /c x {}", "C:\\Windows\\System32\\cmd.exe"},
    };
    for (const auto& [text, program] : refused) {
        for (CommandStyle style : {CommandStyle::kPosix, CommandStyle::kWindows}) {
            SCOPED_TRACE(text + (style == CommandStyle::kPosix ? " (posix)" : " (windows)"));
            // A POSIX shell word reads a backslash as an escape: those paths are Windows' alone.
            if (style == CommandStyle::kPosix && text.find('\\') != std::string::npos) continue;
            try {
                SignCommand command(text, style);
                ADD_FAILURE() << "accepted";
            } catch (const pack::UsageError& e) {
                std::string line = e.what();
                // Shown as this system's messages show text (on POSIX a backslash doubled).
                EXPECT_EQ(line.rfind("--sign-command '" + pack::printable(text) + "' runs '" + pack::printable(program) +
                                         "', which ",
                                     0),
                          0u)
                    << line;
                // The refusal must offer the PowerShell form as the alternative, all on one line.
                EXPECT_NE(line.find("powershell -NoProfile -File sign.ps1 {}"), std::string::npos) << line;
                EXPECT_EQ(line.find('\n'), std::string::npos) << line;
            }
        }
    }
    // Only the program word is checked: a .cmd file passed as an argument or inside an sh -c
    // script passes, as do names that merely share letters with cmd, .cmd or .bat.
    for (const std::string text : {"signtool.exe sign {}", "sign.cmdx {}", "sign.cm {}", "cmd.cmdline/sign {}",
                                   "cmdsign {}", "batch {}", "sh -c 'sign.cmd \"$1\"' sign {}", "signer x.cmd {}",
                                   "powershell -NoProfile -File sign.ps1 {}"}) {
        for (CommandStyle style : {CommandStyle::kPosix, CommandStyle::kWindows}) {
            SCOPED_TRACE(text);
            // Windows splitting does not treat a single quote as a quote, so those texts would
            // split differently and are checked only in the POSIX style.
            if (style == CommandStyle::kWindows && text.find('\'') != std::string::npos) continue;
            EXPECT_NO_THROW(SignCommand(text, style));
        }
    }
}

}  // namespace

/*
 * Serves as the packer's command-line entry. run_cli handles the global forms (no arguments,
 * -h/--help, --version, help) itself. Otherwise it looks the first argument up in kCommands and
 * hands the rest to that command's run function, turning UsageError, PackError and bad_alloc into
 * one line on standard error and exit status 1. Help texts are built from each Command's help
 * string by help_of, which splices the shared option blocks in place of @...@ markers and then
 * fills in default values. usage joins every command into one text, and command_usage shows one
 * command.
 */
#include "pack/cli.h"

#include <stdio.h>

#include <string>
#include <vector>

#include "pack/block_writer.h"
#include "pack/commands.h"
#include "pack/error.h"
#include "pack/extract_dir_spec.h"
#include "pack/options.h"
#include "pack/os/os.h"
#include "pack/version.h"

namespace pack {

namespace {

// A single subcommand. RUN receives the arguments after the command name, and its return value
// becomes the exit status.
struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
    const char* synopsis;  // after the program's name
    const char* help;      // what it does, then its options (indented by two)
};

// Inserted after a blank line wherever @CHECKS@ appears, which is in block and build only.
constexpr const char* kChecks =
    "Before packing, the main module is checked: it must be a 64-bit (x86-64) DLL\n"
    "that exports run_code, or a program (.exe) for x86-64 or x86 with windows or\n"
    "for the console, or nothing is written. Each DLL that a program or\n"
    "library in APP_DIR imports (delay-loaded ones too) and that is neither in\n"
    "APP_DIR nor a Windows system library gets a warning line.\n";

// The @SPEC@ inside stays until help_of replaces it with kBuiltInExtractDirSpec, after this block
// has been spliced in.
constexpr const char* kExtractDirOptions =
    "  --extract-dir SPEC  where the launcher unpacks, e.g. {TEMP}\\myapp_{PID}_{RANDOM};\n"
    "                    placeholders {TEMP} {HOME} {CACHE_DIR} {PROGRAM_DIR} {PROGRAM}\n"
    "                    {PROGRAM_BASE} {PID} {RANDOM} {TIME_US} {TIME}, and {PAYLOAD_ID}\n"
    "                    {NAME} replaced when packing; it must start with {TEMP}, {HOME},\n"
    "                    {CACHE_DIR} or {PROGRAM_DIR}; default: @SPEC@\n"
    "  --allow-shared-extract-dir  accept a SPEC that starts anywhere else\n"
    "  --cache           unpack once into {CACHE_DIR}\\tarvos-onefile\\{NAME}-{PAYLOAD_ID}\n"
    "                    and start from there afterwards (short for that --extract-dir)\n";

// Shared by build and embed through @TARGET@; block has its own line for --target.
constexpr const char* kTargetOption =
    "  --target TARGET   windows-x86_64 (the default): a Windows .exe; linux-x86_64:\n"
    "                    a Linux executable (any name; a shared library exporting\n"
    "                    extern \"C\" run_code, or a program, as the main module; the\n"
    "                    Windows-only options, --extract-dir and --cache refused)\n";

// Shared by build and embed through @EXE@.
constexpr const char* kExeOptions =
    "  --console         made for the console subsystem: a command prompt waits for it\n"
    "                    and it shares the prompt's console; default: GUI subsystem,\n"
    "                    or a program main module's own\n"
    "  --gui             made for the GUI subsystem, whatever the main module is\n"
    "  --start-in app    the application starts in its unpacked folder, not in the\n"
    "                    caller's current folder, so relative paths find its files;\n"
    "                    it must still write elsewhere (its own data folder): the\n"
    "                    unpacked folder is removed or replaced\n"
    "  --icon-name NAME  the icon group's name, for a program that loads its icon by\n"
    "                    name (LoadIcon): letters, digits, punctuation (case does not\n"
    "                    matter), or an ID from 1 to 65535; default: ID 1\n"
    "  --file-version A.B.C.D  version information (the Properties page): the file\n"
    "                    version, four numbers 0 to 65535; needed by the texts below\n"
    "  --product-version A.B.C.D  default: the file version\n"
    "  --company TEXT, --product TEXT, --description TEXT, --copyright TEXT,\n"
    "  --internal-name TEXT, --original-filename TEXT (default: the output's file name)\n"
    "  --manifest FILE   this application manifest instead of ours (well-formed XML,\n"
    "                    <assembly> root, at most 64 KiB)\n"
    "  --uac-admin       our manifest, asking for requireAdministrator; an executable\n"
    "                    that asks for elevation (this, or --manifest) takes no\n"
    "                    --extract-dir or --cache\n"
    "  --utf8            our manifest, with UTF-8 as the process's ANSI code page\n"
    "  --failure-dialog  a failure line that no standard stream would show (a GUI\n"
    "                    program started from Explorer) also shows in a message box\n";

// @LEVEL@ and @THREADS@ are filled in with kDefaultLevel and kMaxDefaultThreads after this block
// is spliced in.
constexpr const char* kCompressionOptions =
    "  --level N         compression level, 1 (fastest) to 22 (smallest); default @LEVEL@\n"
    "  --threads N       compression threads; default: the processors available, at\n"
    "                    most @THREADS@ (the block is the same byte for byte for any count)\n"
    "  --strict          refuse, instead of a warning, a DLL that is imported but\n"
    "                    neither in APP_DIR nor a Windows system library\n"
    "  --quiet           no progress line on a terminal, no summary line at the end\n";

// New subcommands are a line here and a run_ function in commands.h.
const Command kCommands[] = {
    {"block", run_block,
     "block APP_DIR --main REL --output BLOCK [--level N] [--threads N] [--strict] [--quiet]\n"
     "      [--target windows-x86_64|linux-x86_64]",
     "Compress the application folder APP_DIR into a payload block.\n"
     "\n"
     "  --main REL        the main module, relative to APP_DIR; packed first\n"
     "  --output BLOCK    the block file; an existing one is replaced only on success\n"
     "  --target TARGET   whose name rules and checks apply (see build); the block is\n"
     "                    the same for both\n"
     "@COMPRESSION@"
     "@CHECKS@"},
    {"build", run_build,
     "build APP_DIR --main REL --output OUT.exe [--icon ICO] [--level N] [--threads N] [--strict] [--quiet]\n"
     "      [--extract-dir SPEC [--allow-shared-extract-dir] | --cache]\n"
     "      [--sign-command COMMAND [--sign-timeout SECONDS]] [--require-signed] [EXE OPTIONS]\n"
     "      [--target windows-x86_64|linux-x86_64]",
     "Make the application's executable: the block of APP_DIR inside a copy of the\n"
     "launcher, with the application manifest and an icon.\n"
     "\n"
     "  --main REL        the main module, relative to APP_DIR; packed first: a DLL\n"
     "                    that exports run_code, or a program, which the launcher\n"
     "                    starts as it is (its subsystem, icon, version information\n"
     "                    and the execution level its manifest asks for become the\n"
     "                    executable's unless options say otherwise)\n"
     "  --output OUT.exe  the executable, a name ending in .exe; an existing one is\n"
     "                    replaced only on success, missing folders are made\n"
     "  --icon ICO        the icon (.ico file, every image in it); default: ours\n"
     "  --sign-command COMMAND  sign every program and library of APP_DIR, on a\n"
     "                    private copy (APP_DIR is not changed), then the executable:\n"
     "                    {} names the file for a signer that signs in place, {in}\n"
     "                    and {out} the file and the signed copy to write; COMMAND\n"
     "                    is split into words like a shell's, without any expansion\n"
     "                    (the Windows packer: the Windows command-line rules), and\n"
     "                    runs without a shell, up to --threads at once; a batch\n"
     "                    file or cmd.exe is refused\n"
     "  --sign-timeout SECONDS  time limit for each run of COMMAND; default 300\n"
     "  --require-signed  refuse a program or library that is not signed or whose\n"
     "                    signature does not match it (checked after signing)\n"
     "@TARGET@"
     "@EXTRACT@"
     "@EXE@"
     "@COMPRESSION@"
     "@CHECKS@"},
    {"embed", run_embed,
     "embed BLOCK --output OUT.exe [--icon ICO] [--quiet] [--extract-dir SPEC [--allow-shared-extract-dir] | --cache]\n"
     "      [EXE OPTIONS] [--target windows-x86_64|linux-x86_64]",
     "Make an executable around the block file BLOCK, as it is (nothing is checked).\n"
     "\n"
     "  --output OUT.exe  the executable, a name ending in .exe; an existing one is\n"
     "                    replaced only on success, missing folders are made\n"
     "  --icon ICO        the icon (.ico file, every image in it); default: ours\n"
     "  --quiet           no summary line at the end\n"
     "@TARGET@"
     "@EXTRACT@"
     "@EXE@"},
    {"info", run_info, "info FILE.exe",
     "Print what the executable FILE.exe made by build or embed carries, one\n"
     "'key: value' line each: subsystem, execution level, active code page, version\n"
     "information, icon group (when not ID 1) and icon sizes, the block's size and\n"
     "entries, the extraction directory spec, failure dialog, signed (the signature's\n"
     "digest checked against the file; the certificate chain is not checked).\n"
     "For a Linux executable: target, main module, the glibc versions the launcher\n"
     "and the application's own objects need, the block's size and entries, the\n"
     "extraction directory spec.\n"},
    {"list", run_list, "list FILE",
     "Print SIZE<TAB>NAME for each file in the payload of FILE, a block or an\n"
     "executable carrying one, in payload order. A program or library (found by its\n"
     "content) gets a third field: signed, unsigned or signature does not match;\n"
     "a program main module, which the launcher starts as it is, a fourth: main\n"
     "program (in a Linux executable, where nothing is signed, main program is the\n"
     "third field).\n"},
};

// run_cli checks for this name before find_command, since help has no row in kCommands.
constexpr const char* kHelpCommand = "help";

void replace_all(std::string& text, const std::string& key, const std::string& value) {
    // The search resumes after the inserted value, so a value that contains KEY is not replaced
    // again and the loop ends: replacing "@X@" with "a@X@b" makes one replacement per original
    // marker.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
        text.replace(at, key.size(), value);
    }
}

// Indents each non-empty line and leaves empty ones empty, so no line gets trailing spaces.
// Example: "a\n\nb" with indent "  " gives "  a\n\n  b".
std::string indented(const std::string& text, const std::string& indent) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Without a final newline, end becomes the last character, so substr takes the rest of the
        // text and start moves past the end.
        if (end == std::string::npos) end = text.size() - 1;
        out += (end == start ? "" : indent) + text.substr(start, end + 1 - start);
        start = end + 1;
    }
    return out;
}

// Order matters: the option blocks go in first, because they carry @LEVEL@, @THREADS@ and @SPEC@,
// which are replaced afterwards.
std::string help_of(const Command& command) {
    std::string text = command.help;
    replace_all(text, "@TARGET@", kTargetOption);
    replace_all(text, "@EXTRACT@", kExtractDirOptions);
    replace_all(text, "@EXE@", kExeOptions);
    replace_all(text, "@COMPRESSION@", kCompressionOptions);
    // The checks paragraph is set apart from the option lines by a blank line.
    replace_all(text, "@CHECKS@", std::string("\n") + kChecks);
    replace_all(text, "@LEVEL@", std::to_string(kDefaultLevel));
    replace_all(text, "@THREADS@", std::to_string(kMaxDefaultThreads));
    replace_all(text, "@SPEC@", kBuiltInExtractDirSpec);
    return text;
}

// The help of one command, as `help COMMAND` and `COMMAND --help` show it.
std::string command_usage(const Command& command) {
    return std::string("Usage: ") + kProgramName + " " + command.synopsis + "\n\n" + help_of(command);
}

std::string usage() {
    std::string text =
        "Usage: tarvos-onefile COMMAND [ARGUMENTS]\n"
        "       tarvos-onefile help [COMMAND]\n"
        "       tarvos-onefile --version\n"
        "\n"
        "Commands:\n";
    for (const Command& command : kCommands) {
        // Each command's synopsis sits at two spaces and its help at six, with a blank line after
        // each command.
        text += std::string("  ") + command.synopsis + "\n" + indented(help_of(command), "      ") + "\n";
    }
    text +=
        "  help [COMMAND], -h, --help\n"
        "      Show this text, or COMMAND's part of it (as COMMAND --help does).\n"
        "\n"
        "  --version\n"
        "      Show the packer's version.\n"
        "\n"
        "Exit status: 0 on success, 1 on a problem (one line on standard error). After a\n"
        "successful build, block or embed, one line on standard error names the output,\n"
        "its size, the number of files and the original and compressed sizes.\n"
        "\n"
        "The launcher and the default icon are read from ../share/tarvos-onefile beside the\n"
        "folder of this program (developers: TARVOS_ONEFILE_SHARE names another folder).\n";
    return text;
}

// Standard output is buffered when it is not a terminal and standard error is not: what a
// command printed before it failed (list's entries) must reach the reader before the error,
// also when both streams go to one file or pipe. The line is made printable once more as a
// whole: a text from outside that some message took in as it was (a manifest's attribute
// value, say) must not break or rewrite the line on the user's terminal either.
void print_error(const std::string& line) {
    fflush(stdout);
    std::string text = std::string(kProgramName) + ": " + printable(line, PathStyle::windows) + "\n";
    os::write_standard_error(text.data(), text.size());
}

// HELP_FOR: what the hint sends the user to, "" for the whole help.
int usage_error(const std::string& line, const std::string& help_for) {
    print_error(line);
    // With HELP_FOR "build", the hint names "build --help"; with "" it names only "--help". It
    // always returns 1, which callers pass on as the exit status.
    fprintf(stderr, "Try '%s %s--help' for usage.\n", kProgramName, help_for.empty() ? "" : (help_for + " ").c_str());
    return 1;
}

int print_out(const std::string& text) {
    fputs(text.c_str(), stdout);
    // Returns status 1 when standard output cannot be flushed or shows an error, so a failed write
    // does not exit with 0.
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}

// A linear search with an exact, case-sensitive comparison; an unknown name gives nullptr.
const Command* find_command(const std::string& name) {
    for (const Command& candidate : kCommands) {
        if (name == candidate.name) return &candidate;
    }
    return nullptr;
}

int run_help(const std::vector<std::string>& args) {
    // ARGS are the words after "help": with none, the whole usage goes to standard output.
    if (args.empty()) return print_out(usage());
    // Only one command name is accepted; a second word is a usage error, with the hint pointing to
    // the general help.
    if (args.size() > 1) return usage_error("help: unexpected argument '" + printable(args[1]) + "'", "");
    const Command* command = find_command(args[0]);
    if (!command) return usage_error("help: unknown command '" + printable(args[0]) + "'", "");
    return print_out(command_usage(*command));
}

bool asks_for_help(const std::vector<std::string>& args) {
    // Starts at 1 to skip the command name, and stops at "--", so a "--help" after it is left to
    // the command as an ordinary argument.
    for (size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "-h" || args[i] == "--help") return true;
    }
    return false;
}

}  // namespace

int run_cli(int argc, char** argv) {
    // Runs before any argument handling or output.
    os::prepare_process();

    // argv[0] is dropped when present; argc 0 gives an empty list instead of reading past argv.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    if (args.empty()) {
        // With no arguments, the full usage goes to standard error with status 1, unlike an
        // explicit -h, which prints it on standard output with 0.
        fputs(usage().c_str(), stderr);
        return 1;
    }
    // The global -h and --help count only in first place; after a command name, asks_for_help
    // handles them.
    if (args[0] == "-h" || args[0] == "--help") return print_out(usage());
    if (args[0] == "--version") return print_out(std::string(kProgramName) + " " + packer_version() + "\n");
    if (args[0] == kHelpCommand) return run_help(std::vector<std::string>(args.begin() + 1, args.end()));
    const Command* command = find_command(args[0]);
    if (!command) {
        // A lone "-" has size 1, so it is reported as an unknown command, not an option.
        if (args[0].size() > 1 && args[0][0] == '-') return usage_error("unknown option '" + printable(args[0]) + "'", "");
        return usage_error("unknown command '" + printable(args[0]) + "'", "");
    }
    // Help is checked before the command runs, so "build --help" with otherwise wrong arguments
    // still prints the help.
    if (asks_for_help(args)) return print_out(command_usage(*command));
    try {
        // Only these three exception kinds are caught here; for UsageError, the hint names this
        // command's help.
        return command->run(std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const UsageError& e) {
        return usage_error(e.what(), command->name);
    } catch (const PackError& e) {
        print_error(e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        print_error("out of memory");
        return 1;
    }
}

}  // namespace pack

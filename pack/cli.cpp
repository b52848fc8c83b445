#include "pack/cli.h"

#include <signal.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "pack/block_writer.h"
#include "pack/commands.h"
#include "pack/error.h"
#include "pack/options.h"

namespace pack {

namespace {

constexpr const char* kProgram = "tarvos-onefile";

struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
};

// New subcommands are a line here, a run_ function in commands.h and their text in usage().
constexpr Command kCommands[] = {
    {"block", run_block},
    {"build", run_build},
    {"embed", run_embed},
    {"info", run_info},
    {"list", run_list},
};

std::string usage() {
    std::string text =
        "Usage: tarvos-onefile COMMAND [ARGUMENTS]\n"
        "\n"
        "Commands:\n"
        "  block APP_DIR --main REL --output BLOCK [--level N] [--threads N] [--quiet]\n"
        "      Compress the application folder APP_DIR into a payload block.\n"
        "      --main REL      the main module, relative to APP_DIR; packed first\n"
        "      --output BLOCK  the block file; an existing one is replaced only on success\n"
        "      --level N       compression level, 1 (fastest) to 22 (smallest); default @LEVEL@\n"
        "      --threads N     compression threads; default: the processors available, at most @THREADS@\n"
        "                      (the block is the same byte for byte for any thread count)\n"
        "      --quiet         no progress line on a terminal\n"
        "\n"
        "  build APP_DIR --main REL --output OUT.exe [--icon ICO] [--level N] [--threads N] [--quiet]\n"
        "        [EXE OPTIONS]\n"
        "      Make the application's executable: the block of APP_DIR (options as for block)\n"
        "      inside a copy of the launcher, with the application manifest and an icon.\n"
        "      --output OUT.exe  the executable; an existing one is replaced only on success\n"
        "      --icon ICO        the icon (.ico file, every image in it); default: ours\n"
        "\n"
        "  embed BLOCK --output OUT.exe [--icon ICO] [EXE OPTIONS]\n"
        "      Make an executable around the block file BLOCK, as it is.\n"
        "\n"
        "  EXE OPTIONS (build and embed):\n"
        "      --console               made for the console subsystem: a command prompt waits for it\n"
        "                              and it shares the prompt's console; default: GUI subsystem\n"
        "      --file-version A.B.C.D  version information (Properties page): the file version,\n"
        "                              four numbers 0 to 65535; needed by the options below\n"
        "      --product-version A.B.C.D   default: the file version\n"
        "      --company TEXT, --product TEXT, --description TEXT, --copyright TEXT,\n"
        "      --internal-name TEXT, --original-filename TEXT (default: the output's file name)\n"
        "      --manifest FILE         this application manifest instead of ours (well-formed XML,\n"
        "                              <assembly> root, at most 64 KiB)\n"
        "      --uac-admin             our manifest, asking for requireAdministrator\n"
        "\n"
        "  info FILE\n"
        "      Print what the executable FILE carries, one 'key: value' line each: subsystem,\n"
        "      execution level, version information, icon sizes, block size and entries, signed.\n"
        "\n"
        "  list FILE\n"
        "      Print SIZE<TAB>NAME for each file in the payload of FILE, a block or an\n"
        "      executable carrying one, in payload order.\n"
        "\n"
        "  -h, --help\n"
        "      Show this text.\n"
        "\n"
        "Exit status: 0 on success, 1 on a problem (one line on standard error).\n"
        "\n"
        "The launcher and the default icon are read from ../share/tarvos-onefile beside the\n"
        "folder of this program (developers: TARVOS_ONEFILE_SHARE names another folder).\n";
    auto replace = [&](const std::string& key, const std::string& value) {
        text.replace(text.find(key), key.size(), value);
    };
    replace("@LEVEL@", std::to_string(kDefaultLevel));
    replace("@THREADS@", std::to_string(kMaxDefaultThreads));
    return text;
}

// Standard output is buffered when it is not a terminal and standard error is not: what a
// command printed before it failed (list's entries) must reach the reader before the error,
// also when both streams go to one file or pipe.
void print_error(const std::string& line) {
    fflush(stdout);
    fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
}

int usage_error(const std::string& line) {
    print_error(line);
    fprintf(stderr, "Try '%s --help' for usage.\n", kProgram);
    return 1;
}

}  // namespace

int run_cli(int argc, char** argv) {
    // Beyond a file size limit a write should fail with an error we report and clean up after,
    // not kill the process with a partial output left behind.
    signal(SIGXFSZ, SIG_IGN);

    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    if (args.empty()) {
        fputs(usage().c_str(), stderr);
        return 1;
    }
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") {
            fputs(usage().c_str(), stdout);
            return fflush(stdout) == 0 ? 0 : 1;
        }
    }
    const Command* command = nullptr;
    for (const Command& candidate : kCommands) {
        if (args[0] == candidate.name) command = &candidate;
    }
    if (!command) {
        if (args[0].size() > 1 && args[0][0] == '-') return usage_error("unknown option '" + printable(args[0]) + "'");
        return usage_error("unknown command '" + printable(args[0]) + "'");
    }
    try {
        return command->run(std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const UsageError& e) {
        return usage_error(e.what());
    } catch (const PackError& e) {
        print_error(e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        print_error("out of memory");
        return 1;
    }
}

}  // namespace pack

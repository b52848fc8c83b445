// The tarvos-onefile command line: a table of subcommands, each parsing its own options.
#pragma once

namespace pack {

// Runs the program; returns the exit status: 0 done, 1 bad input or a usage mistake (one line
// on standard error, no output file left behind).
int run_cli(int argc, char** argv);

}  // namespace pack

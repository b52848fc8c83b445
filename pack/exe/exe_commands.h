// The subcommands that make executables: embed (a block as it is) and build (an application
// folder, compressed into a block on the way). Each takes the arguments after its name,
// returns 0 on success and throws PackError or UsageError otherwise; on any failure no output
// file is left and an existing one is untouched.
#pragma once

#include <string>
#include <vector>

namespace pack {

int run_embed(const std::vector<std::string>& args);
int run_build(const std::vector<std::string>& args);

}  // namespace pack

// The subcommands. Each takes the arguments after its name, returns 0 on success and throws
// PackError or UsageError otherwise.
#pragma once

#include <string>
#include <vector>

namespace pack {

int run_block(const std::vector<std::string>& args);
int run_list(const std::vector<std::string>& args);

}  // namespace pack

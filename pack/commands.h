// The subcommands. Each takes the arguments after its name, returns 0 on success and throws
// PackError or UsageError otherwise.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pack/app_folder.h"
#include "pack/block_writer.h"
#include "pack/byte_sink.h"
#include "pack/summary.h"

namespace pack {

int run_block(const std::vector<std::string>& args);
int run_list(const std::vector<std::string>& args);
int run_embed(const std::vector<std::string>& args);  // pack/exe/exe_commands.cpp
int run_build(const std::vector<std::string>& args);  // pack/exe/exe_commands.cpp
int run_info(const std::vector<std::string>& args);   // pack/exe/info_command.cpp

// Shared by block and build. The compression options from the values of --level and
// --threads (null: not given); UsageError for a bad value.
CompressionOptions compression_options(const std::string* level, const std::string* threads);
// Compresses FILES (from scan_app_folder) into a block written to OUT, with a progress line
// on a terminal unless QUIET. Returns what it packed: files, their bytes, the block's length.
// NAME_RULES are those the names were scanned with.
PayloadStats write_app_block(const std::vector<AppFile>& files, const CompressionOptions& options, bool quiet,
                             ByteSink& out, NameRules name_rules = NameRules::kWindows);

}  // namespace pack

// build and embed with --target linux-x86_64: the Linux stub around the block, the settings
// only when an option needs them, the output made executable. The options a Windows
// executable alone can carry, and --allow-shared-extract-dir, which the Linux launcher never
// takes, are refused before anything is read.
#pragma once

#include <string>

#include "pack/block_writer.h"
#include "pack/exe/exe_options.h"
#include "pack/exe/extract_dir_setting.h"
#include "pack/sign/signing.h"

namespace pack::exe {

// UsageError naming the first option of these that the Linux target does not take: the
// executable options (--console, --manifest, the version texts...), --icon (ICON_GIVEN),
// --failure-dialog, the signing options (SIGN_OPTIONS, null for embed: Authenticode
// signatures are for Windows images) and --allow-shared-extract-dir.
void refuse_for_linux(const ExeOptions& exe_options, const ExtractDirSetting& extract_dir,
                      const sign::SignOptions* sign_options, bool icon_given);

// build for Linux from the application folder APP_DIR, the other arguments as parsed.
int build_linux(const std::string& app_dir, const std::string& main_module, const std::string& output,
                const CompressionOptions& options, bool strict, bool quiet, ExtractDirSetting& extract_dir);

// embed for Linux: the block file BLOCK_PATH as it is.
int embed_linux(const std::string& block_path, const std::string& output, bool quiet, ExtractDirSetting& extract_dir);

}  // namespace pack::exe

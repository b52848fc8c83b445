// --extract-dir SPEC, --allow-shared-extract-dir and --cache (the shorthand for
// --extract-dir {CACHE_DIR}\tarvos-onefile\{NAME}-{PAYLOAD_ID}) of build and embed: the spec is checked
// before anything is packed, completed with {PAYLOAD_ID} and {NAME} once the block is known,
// and stored as the executable's .tvcfg section (rules in pack/extract_dir_spec.h). The same
// section carries the launcher's options: --failure-dialog, --start-in app, and whether the
// main module is a program.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pack/exe/file_io.h"
#include "pack/options.h"

namespace pack::exe {

class ExtractDirSetting {
public:
    // Declares the options on PARSER; their values land here.
    void declare(OptionParser& parser);

    // Refuses (PackError, one line) a bad spec, or a {NAME} that OUTPUT's name cannot give,
    // and (UsageError) --cache given with --extract-dir. Nothing to check when no spec was
    // given. Call once, after parsing. FOR_LINUX: by the rules of the Linux launcher.
    void check(const std::string& output, bool for_linux = false);

    // Refuses (PackError, one line) any stored spec, --cache included, in an executable that
    // runs elevated: ELEVATED_BY names what asks for it ("--uac-admin", "--manifest PATH ...").
    // Whether the spec starts in a per-user folder, in the .exe's folder or in a shared one,
    // programs of the same user without elevation can change that folder, or may: they could
    // plant a DLL that the elevated application then loads. Call after check().
    void refuse_when_elevated(const std::string& elevated_by) const;

    // The .tvcfg section's bytes: UTF-16LE texts, each ending in a zero unit: the spec with
    // the build-time tokens replaced (the built-in spec when none was given), then the payload
    // id (what {PAYLOAD_ID} gives, which a cached run writes into its stamp), then, only when
    // an option was given, the options text: the options' names separated by blanks
    // (kFailureDialogSetting). Empty when neither a spec nor an option was given: the
    // executable then carries no section and the launcher uses its built-in spec.
    std::vector<uint8_t> section(const BlockFile& block, const std::string& output) const;

    // Whether --allow-shared-extract-dir was given, which the Linux launcher never takes: it
    // unpacks only below a folder of the user's own or the executable's.
    bool allow_shared_given() const { return allow_shared_; }
    bool failure_dialog_given() const { return failure_dialog_; }

    // The main module is a program of its own, which the launcher starts as it is
    // (kProgramSetting in the options text).
    void set_main_is_program(bool program) { program_ = program; }

private:
    std::string spec_;
    bool given_ = false;
    bool allow_shared_ = false;
    bool cache_ = false;
    bool from_cache_ = false;  // the spec is --cache's
    bool failure_dialog_ = false;
    std::string start_in_;
    bool start_in_given_ = false;
    bool program_ = false;
};

// The name of --failure-dialog in the options text: the launcher shows a failure line that
// would reach no reader in a message box as well.
constexpr const char* kFailureDialogSetting = "failure-dialog";
// The main module is a program the launcher starts, not a library it loads.
constexpr const char* kProgramSetting = "program";
// --start-in app: the application starts with its unpacked folder as its current folder.
constexpr const char* kStartInAppSetting = "start-in-app";

struct StoredSettings {
    std::string spec;        // UTF-8
    std::string payload_id;
    std::string options;     // the options text, empty when the section has none
    bool failure_dialog = false;
    bool program = false;
    bool start_in_app = false;
};

// The settings in the .tvcfg section BYTES; refuses (naming WHAT) bytes that are not two or
// three UTF-16LE texts each ending in a zero unit, or an options text that names an option
// the launcher does not know.
StoredSettings stored_settings(const uint8_t* bytes, size_t size, const std::string& what);

}  // namespace pack::exe

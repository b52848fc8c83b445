// Signing from end to end for build: every program and library of the application signed by
// the user's own command on a private copy, then the output. Windows judges each image when it
// loads it, so an unsigned DLL unpacked from a signed executable is still refused where only
// signed code may run. The packer never holds a key: the command does the signing, and the
// packer checks what comes back (sign/authenticode.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pack/app_folder.h"
#include "pack/options.h"
#include "pack/sign/sign_command.h"

namespace pack::sign {

// --sign-command, --sign-timeout and --require-signed, declared on a command's parser.
class SignOptions {
public:
    void declare(OptionParser& parser);
    // Checks the values after parsing; UsageError on a bad one (sign_command.h).
    void check();

    bool signs() const { return command_.has_value(); }
    bool requires_signed() const { return require_signed_; }
    const SignCommand& command() const { return *command_; }
    int timeout_seconds() const { return timeout_seconds_; }

private:
    std::string command_text_, timeout_text_;
    bool has_command_ = false, has_timeout_ = false, require_signed_ = false;
    std::optional<SignCommand> command_;
    int timeout_seconds_ = 0;
};

// The private folder the copies live in while they are signed, beside OUTPUT (on its file
// system, so that the signed output moves into place with a rename), named by an absolute
// path, as is everything placed in it. Removed at destruction,
// and by the guard of os::create_staging_folder whatever ends the packer.
class Staging {
public:
    explicit Staging(const std::string& output);
    ~Staging();
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    const std::string& path() const { return path_; }
    // A new private folder inside, for one file.
    std::string new_folder();
    // A path for a file named NAME in a new private folder inside.
    std::string place_for(const std::string& name);

private:
    std::string path_;
    unsigned next_ = 0;
};

// Copies every program and library of FILES (found by content) into STAGING, runs the command
// on each copy, at most THREADS at once, and checks that each comes back a PE file whose
// signature matches it; then points those FILES at the signed copies. The user's folder is
// never written. Refuses (PackError, one line naming the user's file, the command's exit code
// and its last lines) the first file in FILES' order that fails.
void sign_application(std::vector<AppFile>& files, const SignOptions& options, Staging& staging, int threads,
                      bool quiet);

// Runs the command on the file PATH (in STAGING) and checks it as above; SHOWN names it in
// messages.
void sign_one(const std::string& path, const std::string& shown, const SignOptions& options, Staging& staging);

// Refuses, in one line naming APP_DIR and listing them all, the programs and libraries of
// FILES that are not signed or whose signature does not match them.
void require_signed(const std::vector<AppFile>& files, const std::string& app_dir);

}  // namespace pack::sign

// --target of build and embed: which system the executable is for. Windows (x86-64) by
// default, as before the option existed; Linux (x86-64) makes an ELF executable from the Linux
// stub (pack/elf/linux_stub.h) instead.
#pragma once

#include <string>

#include "pack/options.h"

namespace pack::exe {

enum class Target { kWindowsX86_64, kLinuxX86_64 };

constexpr const char* kWindowsTargetName = "windows-x86_64";
constexpr const char* kLinuxTargetName = "linux-x86_64";

// Declares --target on a command's parser; target() then gives the choice.
class TargetOption {
public:
    void declare(OptionParser& parser) { parser.value("--target", &text_, &given_); }
    // UsageError for a name that is neither of the two.
    Target target() const;

private:
    std::string text_;
    bool given_ = false;
};

}  // namespace pack::exe

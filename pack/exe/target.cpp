/*
 * Maps the --target text to a Target: none or the Windows name gives Windows, the Linux name gives
 * Linux, anything else is a UsageError.
 */
#include "pack/exe/target.h"

#include "pack/error.h"

namespace pack::exe {

Target TargetOption::target() const {
    if (!given_ || text_ == kWindowsTargetName) return Target::kWindowsX86_64;
    if (text_ == kLinuxTargetName) return Target::kLinuxX86_64;
    throw UsageError("--target '" + printable(text_) + "': the targets are " + kWindowsTargetName + " (the default) and " +
                     kLinuxTargetName);
}

}  // namespace pack::exe

// tarvos-onefile info FILE: what an executable made by the packer carries, one "key: value"
// line each (see exe_info.h). Everything is read and checked first; a damaged file gives one
// error line and no partial listing.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "pack/commands.h"
#include "pack/elf/elf_file.h"
#include "pack/elf/linux_info.h"
#include "pack/error.h"
#include "pack/exe/exe_info.h"
#include "pack/mapped_file.h"
#include "pack/options.h"

namespace pack {

int run_info(const std::vector<std::string>& args) {
    OptionParser parser("info");
    std::vector<std::string> positional = parser.parse(args);
    if (positional.empty()) throw UsageError("info: missing FILE.exe");
    if (positional.size() > 1) throw UsageError("info: unexpected argument '" + printable(positional[1]) + "'");
    const std::string& path = positional[0];

    MappedFile mapped(path);
    // A Linux executable starts with the ELF identification; anything else is read as a
    // Windows one, which says what it is not.
    const bool linux_output = elf::starts_as_elf(mapped.bytes());
    for (const auto& [key, value] : linux_output ? elf::describe_linux_executable(mapped.bytes(), path)
                                                 : exe::describe_exe(mapped.bytes(), path)) {
        // Every value is printable already; once more as a whole, as every line the packer writes.
        printf("%s: %s\n", key.c_str(), printable(value, PathStyle::windows).c_str());
    }
    if (fflush(stdout) != 0 || ferror(stdout)) fail("standard output", std::string("cannot write: ") + strerror(errno));
    return 0;
}

}  // namespace pack

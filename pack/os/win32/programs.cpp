// The seam's staging and program side on Windows: not available in this build yet. Every
// call says so with ERROR_NOT_SUPPORTED, and the signing options are refused by the Windows
// packer before anything is read (pack/sign/signing.cpp).
#include <windows.h>

#include "pack/os/os.h"

namespace pack::os {

int run_program(const std::vector<std::string>&, int, ProgramRun*) { return ERROR_NOT_SUPPORTED; }

}  // namespace pack::os

// The seam's staging and program side on Windows: not available in this build yet. Every
// call says so with ERROR_NOT_SUPPORTED, and the signing options are refused by the Windows
// packer before anything is read (pack/sign/signing.cpp).
#include <windows.h>

#include "pack/os/os.h"

namespace pack::os {

int create_staging_folder(const std::string&, std::string*) { return ERROR_NOT_SUPPORTED; }
void remove_staging_folder() {}
int create_private_folder(const std::string&) { return ERROR_NOT_SUPPORTED; }
int copy_file(const std::string&, const std::string&) { return ERROR_NOT_SUPPORTED; }
int publish_file(const std::string&, const std::string&) { return ERROR_NOT_SUPPORTED; }

}  // namespace pack::os

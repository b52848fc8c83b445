#include "pack/elf/base_libraries.h"

namespace pack::elf {

namespace {

// The list of base_libraries.h, exactly as DT_NEEDED names them (their sonames).
constexpr const char* kBaseLibraries[] = {
    "libc.so.6",      "libm.so.6",       "libdl.so.2",    "librt.so.1",           "libpthread.so.0",
    "ld-linux-x86-64.so.2", "libresolv.so.2", "libutil.so.1", "libanl.so.1",     "libnsl.so.1",
    "libmvec.so.1",   "libBrokenLocale.so.1", "libthread_db.so.1", "libcrypt.so.1", "libgcc_s.so.1",
    "libstdc++.so.6",
};

}  // namespace

bool is_base_library(const std::string& needed) {
    for (const char* name : kBaseLibraries) {
        if (needed == name) return true;
    }
    return false;
}

}  // namespace pack::elf

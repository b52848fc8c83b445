// The libraries a Linux application may need without shipping them: those every glibc-based
// x86-64 distribution installs with its C library and its compiler runtime, in the manner of
// the base sets that Python's manylinux policies allow for wheels.
//
//   glibc:           libc.so.6, libm.so.6, libdl.so.2, librt.so.1, libpthread.so.0,
//                    ld-linux-x86-64.so.2, libresolv.so.2, libutil.so.1, libanl.so.1,
//                    libnsl.so.1, libmvec.so.1, libBrokenLocale.so.1, libthread_db.so.1,
//                    libcrypt.so.1 (glibc's until 2.38, libxcrypt's since, installed alike)
//   GCC's runtime:   libgcc_s.so.1, libstdc++.so.6
//
// Anything else (zlib, OpenSSL, X11, GL, ...) differs between distributions or is missing on
// minimal and container systems: the application ships it, or the check warns.
#pragma once

#include <string>

namespace pack::elf {

// Whether NEEDED, a DT_NEEDED name as the file spells it, is one of the libraries above.
bool is_base_library(const std::string& needed);

}  // namespace pack::elf

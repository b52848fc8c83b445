// Included first in every source of the Linux stub (the build's -include). The stub runs on
// every x86-64 glibc from 2.17 on: each call it makes binds to a symbol version that old. The C
// library of the build machine offers newer versions of a few of them by default (dlopen and
// its siblings moved into libc at 2.34); these directives bind the old ones, which newer
// systems keep. stat and its siblings (2.33), fcntl (2.28) and getrandom (2.25) are not used:
// the stub calls the kernel for those. tests check the stub's highest symbol version.
#pragma once

__asm__(".symver dlopen,dlopen@GLIBC_2.2.5");
__asm__(".symver dlsym,dlsym@GLIBC_2.2.5");
__asm__(".symver dlerror,dlerror@GLIBC_2.2.5");

// The launcher file's own path, for the variables the application reads: the kernel's link
// /proc/self/exe, or, where /proc is missing (a chroot, some containers), the path the launcher
// was started by, made absolute.
#pragma once

// The folder that holds the launcher file, without a trailing slash; empty when unknown.
const char* own_folder(void);

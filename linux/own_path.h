// The launcher file's own path, for the variables the application reads: the kernel's link
// /proc/self/exe, or, where /proc is missing (a chroot, some containers), the path the launcher
// was started by, made absolute.
#pragma once

// The folder that holds the launcher file, without a trailing slash ("/" for a file at the
// top); empty when unknown.
const char* own_folder(void);

// The launcher file's own name, without its folder; empty when unknown. Valid after own_folder.
const char* own_file_name(void);

// The launcher file's whole path (folder and name); empty when unknown.
const char* own_file_path(void);

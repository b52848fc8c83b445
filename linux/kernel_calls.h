// The few calls the Linux stub makes straight to the kernel: the C library's own wrappers of
// them are newer than the oldest glibc the stub runs on (stat and its siblings became symbols of
// their own at 2.33, getrandom came at 2.25, close_range at 2.34).
#pragma once

#include <stddef.h>
#include <sys/stat.h>

// fstatat(directory, name, result, flags); 0 or -1 with errno.
int stat_at(int directory, const char* name, struct stat* result, int flags);

// fstat(descriptor, result); 0 or -1 with errno.
int stat_descriptor(int descriptor, struct stat* result);

// The owner's permission bits that the process's file mode mask takes from new files and
// folders (0 with the usual masks): the stub sets them back where it needs them.
unsigned owner_bits_masked(void);

// Fills `buffer` with `size` bytes from the kernel's random source; false when it has none.
bool random_bytes(void* buffer, size_t size);

// Closes every descriptor from 3 on but `kept_a` and `kept_b`; falls back to closing them one
// by one up to the process's limit where the kernel lacks close_range (before 5.9).
void close_descriptors_except(int kept_a, int kept_b);

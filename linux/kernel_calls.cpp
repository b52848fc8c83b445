// Kernel calls made without the C library's newer wrappers.
#include "linux/kernel_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_close_range
// The kernel's number for close_range, for system headers too old to define it.
#define SYS_close_range 436
#endif

int stat_at(int directory, const char* name, struct stat* result, int flags) {
    // The kernel call itself, so that no versioned stat symbol of the C library is bound.
    return (int)syscall(SYS_newfstatat, directory, name, result, flags);
}

int stat_descriptor(int descriptor, struct stat* result) {
    return (int)syscall(SYS_fstat, descriptor, result);
}

unsigned owner_bits_masked(void) {
    // Read by setting and restoring it: the stub is one thread until the application runs.
    mode_t mask = umask(0);
    umask(mask);
    // Only the owner's bits are kept: umask 022 gives 0, umask 0277 gives 0200.
    return (unsigned)(mask & 0700);
}

bool random_bytes(void* buffer, size_t size) {
    unsigned char* out = (unsigned char*)buffer;
    while (size > 0) {
        // An interrupted call is retried; a count of 0 or another error stops the loop and leaves
        // the bytes still missing to /dev/urandom, while those already read are kept.
        long got = syscall(SYS_getrandom, out, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out += got;
        size -= (size_t)got;
    }
    if (size == 0) return true;
    // Kernels before 3.17 have no getrandom.
    int source = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (source < 0) return false;
    while (size > 0) {
        ssize_t got = read(source, out, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out += got;
        size -= (size_t)got;
    }
    close(source);
    return size == 0;
}

static bool close_range_of(unsigned first, unsigned last) {
    // An empty range (first above last) counts as done: kept descriptors 3 and 4 make 3..2 and
    // 4..3 empty, and only 5 and up are closed.
    return first > last || syscall(SYS_close_range, first, last, 0u) == 0;
}

void close_descriptors_except(int kept_a, int kept_b) {
    unsigned low = (unsigned)(kept_a < kept_b ? kept_a : kept_b);
    unsigned high = (unsigned)(kept_a < kept_b ? kept_b : kept_a);
    // If any of the three ranges fails, for example with no close_range in the kernel, the loop
    // below closes everything again one by one; a descriptor already closed only gives EBADF.
    if (close_range_of(3, low - 1) && close_range_of(low + 1, high - 1) && close_range_of(high + 1, ~0u)) return;
    struct rlimit limit;
    // The loop's bound is the soft descriptor limit when it is finite and below 65536, else 65536.
    long last = 65536;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < (rlim_t)last) {
        last = (long)limit.rlim_cur;
    }
    for (long descriptor = 3; descriptor < last; ++descriptor) {
        if (descriptor != kept_a && descriptor != kept_b) close((int)descriptor);
    }
}

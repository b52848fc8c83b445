/* zstd's allocations in the fuzz build. Force-included into zstd's zstd_common.c, whose
 * zstd_deps.h leaves malloc and free alone when ZSTD_DEPS_MALLOC is defined beforehand: zstd
 * made that the way to supply its allocator.
 *
 * Why: every payload frame asks for a 128 MiB window, and AddressSanitizer's allocator maps a
 * fresh block for each such request and poisons and unpoisons its 16 MiB of shadow, whose
 * pages the system then faults in anew; that alone held the targets to a few runs a second.
 * Here large blocks are carved from one arena that stays mapped, poisoned by hand around the
 * block zstd holds: the bytes before and after it are still reported when touched (as
 * use-after-poison rather than heap-buffer-overflow); what is lost is the report of a use of
 * the block after zstd freed it, which would first have to get past the freed context that
 * pointed to it. */
#ifndef TARVOS_FUZZ_ZSTD_ALLOCATION_H
#define TARVOS_FUZZ_ZSTD_ALLOCATION_H

#include <stddef.h>
#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif

void* fuzz_zstd_malloc(size_t size);
void fuzz_zstd_free(void* block);

#ifdef __cplusplus
}
#endif

#define ZSTD_DEPS_MALLOC
#define ZSTD_malloc(s) fuzz_zstd_malloc(s)
#define ZSTD_calloc(n, s) calloc((n), (s))
#define ZSTD_free(p) fuzz_zstd_free(p)

#endif

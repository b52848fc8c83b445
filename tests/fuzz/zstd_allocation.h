/* zstd's allocations in the fuzz build. Force-included into zstd's zstd_common.c, whose
 * zstd_deps.h leaves malloc and free alone when ZSTD_DEPS_MALLOC is defined beforehand: zstd
 * made that the way to supply its allocator.
 *
 * Why: every payload frame asks for a 128 MiB window, and AddressSanitizer poisons and
 * unpoisons the shadow of each such allocation (16 MiB each way) and the system faults its
 * pages in anew; that alone held the targets to a few runs per second. So one large buffer is
 * kept from run to run and handed out again when the same size is asked for. It is still an
 * ordinary AddressSanitizer allocation of exactly that size, so reads and writes past its ends
 * are reported as before; what is lost is the report of a use after zstd freed it. */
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

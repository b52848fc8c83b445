/* zstd's allocations in the fuzz build: one large buffer kept for reuse. See zstd_allocation.h. */
#include "zstd_allocation.h"

/* Below this, allocations cost what they cost anywhere. */
#define LARGE_ALLOCATION ((size_t)1 << 20)

/* The large block zstd has now, and the one kept for the next request of its size. */
static void* handed_out;
static size_t handed_out_size;
static void* kept;
static size_t kept_size;

void* fuzz_zstd_malloc(size_t size) {
    if (size < LARGE_ALLOCATION) return malloc(size);
    void* block;
    if (kept != NULL && kept_size == size) {
        block = kept;
        kept = NULL;
    } else {
        block = malloc(size);
    }
    /* One large block at a time is what zstd's decoder holds; a second goes the ordinary way. */
    if (block != NULL && handed_out == NULL) {
        handed_out = block;
        handed_out_size = size;
    }
    return block;
}

void fuzz_zstd_free(void* block) {
    if (block == NULL || block != handed_out) {
        free(block);
        return;
    }
    handed_out = NULL;
    free(kept);
    kept = block;
    kept_size = handed_out_size;
}

/* zstd's allocations in the fuzz build: large blocks carved from one arena that stays mapped.
 * See zstd_allocation.h. */
#include "zstd_allocation.h"

#include <stdint.h>

#include <sanitizer/asan_interface.h>

/* Below this, allocations cost what they cost anywhere. */
#define LARGE_ALLOCATION ((size_t)1 << 20)

/* The arena: allocated once (and again, larger, when a request outgrows it), poisoned except
 * for the one block zstd holds now. The block ends where the arena ends, so that reading or
 * writing past the block's end lands on poisoned bytes (its last granule partly so) and before
 * its start too. */
static uint8_t* arena;
static size_t arena_size;
static uint8_t* block_start; /* null when zstd holds no block of the arena */
static size_t block_size;

static size_t round_up_16(size_t n) { return (n + 15) & ~(size_t)15; }

void* fuzz_zstd_malloc(size_t size) {
    if (size < LARGE_ALLOCATION || block_start != NULL) return malloc(size);
    if (round_up_16(size) > arena_size) {
        free(arena);
        arena_size = round_up_16(size);
        arena = (uint8_t*)malloc(arena_size);
        if (arena == NULL) {
            arena_size = 0;
            return NULL;
        }
        ASAN_POISON_MEMORY_REGION(arena, arena_size);
    }
    /* 16-aligned like malloc's blocks; the slack after the block stays poisoned. */
    block_start = arena + arena_size - round_up_16(size);
    block_size = size;
    ASAN_UNPOISON_MEMORY_REGION(block_start, block_size);
    return block_start;
}

void fuzz_zstd_free(void* block) {
    if (block == NULL || block != block_start) {
        free(block);
        return;
    }
    /* A use after this free reads poisoned bytes. */
    ASAN_POISON_MEMORY_REGION(block_start, block_size);
    block_start = NULL;
}

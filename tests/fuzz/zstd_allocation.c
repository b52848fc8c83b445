/* zstd's allocations in the fuzz build: large blocks carved from one arena that stays mapped.
 * See zstd_allocation.h. */
#include "zstd_allocation.h"

#include <stdint.h>

#include <sanitizer/asan_interface.h>

/* Below this, allocations cost what they cost anywhere. */
#define LARGE_ALLOCATION ((size_t)1 << 20)

/* The arena: allocated once (and again, larger, when a request outgrows it) and poisoned except
 * for the current block, which ends where the arena ends: reading or writing past the block's
 * end lands on poisoned bytes (its last granule partly so), and before its start too. The block
 * stays unpoisoned after zstd frees it, so that the next request of the same size, nearly every
 * request, costs nothing. */
static uint8_t* arena;
static size_t arena_size;
static uint8_t* block_start; /* null while no block was handed out */
static size_t block_size;
static int block_in_use;

static size_t round_up_16(size_t n) { return (n + 15) & ~(size_t)15; }

void* fuzz_zstd_malloc(size_t size) {
    if (size < LARGE_ALLOCATION || block_in_use) return malloc(size);
    if (round_up_16(size) > arena_size) {
        free(arena);
        arena_size = round_up_16(size);
        arena = (uint8_t*)malloc(arena_size);
        block_start = NULL;
        if (arena == NULL) {
            arena_size = 0;
            return NULL;
        }
        ASAN_POISON_MEMORY_REGION(arena, arena_size);
    }
    if (block_start == NULL || block_size != size) {
        if (block_start != NULL) ASAN_POISON_MEMORY_REGION(block_start, block_size);
        /* 16-aligned like malloc's blocks; the slack after the block stays poisoned. */
        block_start = arena + arena_size - round_up_16(size);
        block_size = size;
        ASAN_UNPOISON_MEMORY_REGION(block_start, block_size);
    }
    block_in_use = 1;
    return block_start;
}

void fuzz_zstd_free(void* block) {
    if (block == NULL || block != block_start || !block_in_use) {
        free(block);
        return;
    }
    block_in_use = 0;
}

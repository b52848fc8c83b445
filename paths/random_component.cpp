// Random name component. Operating-system independent; the seed's sources come through the
// platform seam.
#include "paths/random_component.h"

#include "platform/os.h"

static const wchar_t base64url_alphabet[65] =
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

void random_component_from_seed(uint32_t seed, wchar_t result[RANDOM_COMPONENT_CAPACITY]) {
    uint32_t state = seed;
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b[i] = (uint8_t)state;
    }
    const unsigned values[11] = {
        (unsigned)(b[0] >> 2),
        (unsigned)(((b[0] & 3) << 4) | (b[1] >> 4)),
        (unsigned)(((b[1] & 15) << 2) | (b[2] >> 6)),
        (unsigned)(b[2] & 63),
        (unsigned)(b[3] >> 2),
        (unsigned)(((b[3] & 3) << 4) | (b[4] >> 4)),
        (unsigned)(((b[4] & 15) << 2) | (b[5] >> 6)),
        (unsigned)(b[5] & 63),
        (unsigned)(b[6] >> 2),
        (unsigned)(((b[6] & 3) << 4) | (b[7] >> 4)),
        (unsigned)((b[7] & 15) << 2),
    };
    for (int k = 0; k < 11; ++k) result[k] = base64url_alphabet[values[k]];
    result[11] = 0;
}

void generate_random_component(wchar_t result[RANDOM_COMPONENT_CAPACITY]) {
    // The counter lives in this frame on purpose: its address is one of the seed's sources.
    volatile int64_t counter = os_query_performance_counter();
    uint64_t value = (uint64_t)counter;
    uint64_t address = (uint64_t)(uintptr_t)&counter;
    uint32_t seed = (uint32_t)value ^ (uint32_t)(value >> 32) ^ os_get_current_process_id() ^
                    (uint32_t)address ^ (uint32_t)(address >> 32);
    // A zero state would stay zero and give eleven 'A'.
    if (seed == 0) seed = 1;
    random_component_from_seed(seed, result);
}

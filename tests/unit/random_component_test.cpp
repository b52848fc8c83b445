// The random name component: reference values, alphabet and the seed's sources.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "paths/random_component.h"
#include "platform/fake/fake_os.h"

namespace {

// The 64 characters a component may use; the tests only check that each character is one of them,
// not where it sits.
const std::wstring alphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

TEST(RandomComponent, ReferenceValues) {
    struct Case {
        uint32_t seed;
        const wchar_t* want;
    } const cases[] = {{1, L"IQHFT9HQGrI"}, {123, L"_LJKnJamSbY"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        wchar_t result[RANDOM_COMPONENT_CAPACITY];
        random_component_from_seed(c.seed, result);
        EXPECT_STREQ(result, c.want);
    }
}

TEST(RandomComponent, ElevenAlphabetCharactersAndARestrictedLastOne) {
    // These are every fourth alphabet character starting at 'A', so the last character may take
    // only 16 of the 64 values.
    const std::wstring last_allowed = L"AEIMQUYcgkosw048";
    std::set<wchar_t> last_seen;
    // This visits 2857 seeds: 1, 8, 15, and so on up to 19993.
    for (uint32_t seed = 1; seed < 20000; seed += 7) {
        wchar_t result[RANDOM_COMPONENT_CAPACITY];
        // The product wraps modulo 2^32, which spreads these small, evenly spaced seeds over the
        // whole 32-bit range.
        random_component_from_seed(seed * 2654435761u, result);
        std::wstring text = result;
        ASSERT_EQ(text.size(), 11u);
        for (wchar_t c : text) ASSERT_NE(alphabet.find(c), std::wstring::npos);
        ASSERT_NE(last_allowed.find(text[10]), std::wstring::npos) << seed;
        last_seen.insert(text[10]);
    }
    // Seeing all 16 shows that the restriction is exact and not narrower than the allowed set.
    EXPECT_EQ(last_seen.size(), 16u) << "every allowed last character occurs";
}

TEST(RandomComponent, GeneratedComponentDependsOnCounterAndProcessId) {
    fake_os_reset();
    wchar_t first[RANDOM_COMPONENT_CAPACITY], second[RANDOM_COMPONENT_CAPACITY];
    generate_random_component(first);
    // Only the counter moves here, and the result must differ; further down only the process id
    // moves.
    fake_os().performance_counter += 1;
    generate_random_component(second);
    EXPECT_STRNE(first, second);
    fake_os().process_id += 1;
    generate_random_component(first);
    EXPECT_STRNE(first, second);
    // There are three generations, and each reads the counter and the process id exactly once.
    EXPECT_EQ(fake_os().call_counts["QueryPerformanceCounter"], 3);
    EXPECT_EQ(fake_os().call_counts["GetCurrentProcessId"], 3);
}

}  // namespace

// Numbers as the launcher writes them: process ids, the microsecond and start times in the
// variables a child reads back, and error codes in failure lines.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

#include "paths/decimal_text.h"

namespace {

TEST(DecimalText, WritesEveryValueWithItsSignAndLeadingZeros) {
    struct Case {
        int64_t value;
        int minimum_digits;
        const char* text;
    } cases[] = {
        {0, 1, "0"},
        {7, 6, "000007"},
        {999999, 6, "999999"},
        {4294967295LL, 1, "4294967295"},
        {-5, 1, "-5"},
        {-2147024891LL, 1, "-2147024891"},
        {-12, 6, "-000012"},
        {133779237123456789LL, 1, "133779237123456789"},
        {INT64_MAX, 1, "9223372036854775807"},
        {INT64_MIN, 1, "-9223372036854775808"},
        {1, 40, "00000000000000000001"},  // at most 20 digits: the buffer's room
    };
    for (const Case& c : cases) {
        char text[DECIMAL_TEXT_CAPACITY];
        EXPECT_EQ(std::string(decimal_text(c.value, c.minimum_digits, text)), c.text) << c.value;
    }
}

}  // namespace

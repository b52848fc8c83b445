// Bounded copy, append and widening append at the edges of their capacities.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paths/bounded_text.h"
#include "tests/unit/capture.h"

namespace {

// The buffer starts full of '#', so the comparison also checks that the copy wrote its terminating
// zero.
TEST(BoundedText, CopyFitsUpToCapacityMinusOne) {
    std::vector<wchar_t> buffer(PATH_CAPACITY, L'#');
    std::wstring fits(4095, L'a');
    copy_wide_bounded(buffer.data(), fits.c_str(), PATH_CAPACITY);
    EXPECT_EQ(std::wstring(buffer.data()), fits);

    std::wstring too_long(4096, L'a');
    // run_captured catches the abort, so the test survives. The outcome records that it aborted
    // and what was printed.
    Outcome outcome = run_captured(
        [&] { copy_wide_bounded(buffer.data(), too_long.c_str(), PATH_CAPACITY); });
    EXPECT_TRUE(outcome.aborted);
    EXPECT_EQ(outcome.out + outcome.err, "") << "the abort is silent";
}

TEST(BoundedText, EmptySourceLeavesEmptyString) {
    wchar_t buffer[4] = {L'x', L'y', L'z', 0};
    copy_wide_bounded(buffer, L"", 4);
    EXPECT_EQ(buffer[0], 0);
}

// With capacity 5, "abcd" plus its zero fills the buffer. An empty append still fits, but one more
// unit aborts. "ab" plus "cd" is 4 units and fits; "ab" plus "cde" would need 6 and aborts.
TEST(BoundedText, AppendToAlmostFullBuffer) {
    wchar_t buffer[5];
    copy_wide_bounded(buffer, L"abcd", 5);
    append_wide_bounded(buffer, L"", 5);
    EXPECT_STREQ(buffer, L"abcd");
    EXPECT_TRUE(run_captured([&] { append_wide_bounded(buffer, L"e", 5); }).aborted);

    copy_wide_bounded(buffer, L"ab", 5);
    append_wide_bounded(buffer, L"cd", 5);
    EXPECT_STREQ(buffer, L"abcd");
    copy_wide_bounded(buffer, L"ab", 5);
    EXPECT_TRUE(run_captured([&] { append_wide_bounded(buffer, L"cde", 5); }).aborted);
}

// "id=" (3 units) plus "4242" (4) plus the zero fill all 8, so appending "5" aborts.
TEST(BoundedText, WideningAppendConvertsEachByteAndKeepsTheBound) {
    wchar_t buffer[8] = L"id=";
    append_narrow_widened(buffer, "4242", 8);
    EXPECT_STREQ(buffer, L"id=4242");
    EXPECT_TRUE(run_captured([&] { append_narrow_widened(buffer, "5", 8); }).aborted);

    // Byte 0x80 is not ASCII: the C locale's conversion refuses it here.
    wchar_t other[8] = L"";
    // The buffer is empty, so this abort comes from the byte and not from the bound.
    EXPECT_TRUE(run_captured([&] { append_narrow_widened(other, "a\x80", 8); }).aborted);
}

}  // namespace

// The summary line's wording and numbers, on their own (the CLI tests check which numbers the
// commands put into it).
#include <gtest/gtest.h>

#include "pack/summary.h"

namespace {

TEST(SizeText, Table) {
    struct Case {
        uint64_t bytes;
        const char* text;
    } const cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1.0 kB"},
        {1049, "1.0 kB"},
        {52345, "52.3 kB"},
        {999949, "999.9 kB"},
        {999950, "1.0 MB"},  // not "1000.0 kB"
        {1234567, "1.2 MB"},
        {999950000, "1.0 GB"},
        {5'700'000'000ull, "5.7 GB"},
        {2'000'000'000'000'000ull, "2000.0 TB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(pack::size_text(c.bytes), c.text);
    }
}

TEST(SummaryText, NamesOutputSizeFilesAndBothSizes) {
    pack::PayloadStats stats;
    stats.files = 3;
    stats.original_bytes = 52345;
    stats.block_bytes = 24100;
    // 24100 / 52345 is about 0.4604, printed as 46.0%.
    EXPECT_EQ(pack::summary_text("out/hello.exe", 277000, stats),
              "wrote out/hello.exe (277.0 kB): 3 files, 52.3 kB compressed to 24.1 kB (46.0%)");
    stats.files = 1;
    stats.original_bytes = 0;
    stats.block_bytes = 17;
    // The newline in the name is written as \x0a, and with 0 original bytes the percentage is left
    // out.
    EXPECT_EQ(pack::summary_text("a\nb.block", 17, stats),
              "wrote a\\x0ab.block (17 bytes): 1 file, 0 bytes compressed to 17 bytes")
        << "a name from outside stays on one line; no percentage of nothing";
    // Names the block's size and the reason it could not be read, instead of the file count and
    // ratio.
    EXPECT_EQ(pack::unreadable_summary_text("x.exe", 254000, 4, "x.block: too short to be a payload block"),
              "wrote x.exe (254.0 kB) around a block of 4 bytes that is not a readable payload: x.block: too short "
              "to be a payload block");
}

}  // namespace

// Entry of the Windows-side tests: a wide main, so that the runtime fills __wargv as it does
// for the launcher.
#include <gtest/gtest.h>

int wmain(int argc, wchar_t** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

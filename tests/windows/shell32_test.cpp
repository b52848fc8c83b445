// shell32 loaded on first use from the main thread and the console event thread at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "platform/win32/shell32.h"

namespace {

// One per racing thread: `start` is the event every thread waits on, and `found` receives what
// shell32_function returned for `name`.
struct Race {
    HANDLE start;
    const char* name;
    void* found;
};

// Blocks until the start event is set, so that all threads ask for a function at nearly the same
// moment on shell32's first use.
DWORD WINAPI look_up(void* argument) {
    Race* race = (Race*)argument;
    WaitForSingleObject(race->start, INFINITE);
    race->found = shell32_function(race->name);
    return 0;
}

TEST(WindowsShell32, FirstUseFromManyThreadsAtOnceGivesEveryoneTheSameFunctions) {
    const char* const names[] = {"SHGetFolderPathW", "CommandLineToArgvW", "SHFileOperationW"};
    // Manual-reset and initially unset: one SetEvent releases every waiting thread at once and
    // stays set.
    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(start, nullptr);
    std::vector<Race> races(24);
    std::vector<HANDLE> threads;
    for (size_t i = 0; i < races.size(); ++i) {
        // `i % 3` cycles through the three names, so the 24 threads give eight lookups of each.
        races[i] = Race{start, names[i % 3], nullptr};
        threads.push_back(CreateThread(nullptr, 0, look_up, &races[i], 0, nullptr));
        ASSERT_NE(threads.back(), nullptr);
    }
    SetEvent(start);
    WaitForMultipleObjects((DWORD)threads.size(), threads.data(), TRUE, 30000);
    for (HANDLE thread : threads) CloseHandle(thread);
    CloseHandle(start);

    HMODULE shell32 = GetModuleHandleW(L"shell32.dll");
    ASSERT_NE(shell32, nullptr);
    for (const Race& race : races) {
        SCOPED_TRACE(race.name);
        EXPECT_NE(race.found, nullptr);
        // Each thread's answer must be the very address the loaded shell32 module reports, not
        // merely non-null.
        EXPECT_EQ(race.found, (void*)GetProcAddress(shell32, race.name));
    }
    // An unknown name yields null.
    EXPECT_EQ(shell32_function("NoSuchFunction"), nullptr);
}

}  // namespace

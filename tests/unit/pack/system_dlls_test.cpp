// Which imported names count as libraries every Windows has.
#include <gtest/gtest.h>

#include "pack/check/system_dlls.h"

namespace {

TEST(SystemDlls, Table) {
    struct Case {
        const char* name;
        bool system;
    } const cases[] = {
        {"KERNEL32.dll", true},
        {"kernel32.dll", true},
        {"KeRnEl32.DlL", true},
        {"msvcrt.dll", true},
        {"ucrtbase.dll", true},
        {"winspool.drv", true},
        {"comctl32.dll", true},
        {"api-ms-win-crt-runtime-l1-1-0.dll", true},
        {"API-MS-WIN-CORE-SYNCH-L1-2-0.DLL", true},
        {"ext-ms-win-gdi-draw-l1-1-0.dll", true},
        // What an application must carry itself: language runtimes and its own libraries.
        {"vcruntime140.dll", false},
        {"MSVCP140.dll", false},
        {"libstdc++-6.dll", false},
        {"libgcc_s_seh-1.dll", false},
        {"libwinpthread-1.dll", false},
        {"Qt5Core.dll", false},
        {"kernel32", false},
        {"kernel32.dll.bak", false},
        {"api-ms-win", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pack::is_system_dll(c.name), c.system);
    }
}

}  // namespace

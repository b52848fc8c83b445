// Failure reporting: every message with its stream and ending, and the system-error line.
#include <gtest/gtest.h>

#include <functional>

#include "launcher/failure.h"
#include "paths/spec_expansion.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/capture.h"

namespace {

struct MessageCase {
    const char* name;
    std::function<void()> fail;
    std::string out;
    std::string err;
    bool aborts;
};

// Each case runs in its own process, since most failures end it; the fake's settings made here are
// set before the loop and shared by every case.
TEST(Failure, EveryMessageHasItsStreamTextAndEnding) {
    fake_os_reset();
    fake_os().system_messages[2] = "The system cannot find the file specified.\r\n";
    fake_os().system_messages[5] = "Access is denied.\r\n";
    // The "%1" is expected to reach the line untouched: the system text is printed as given, with
    // no inserts filled in.
    fake_os().system_messages[193] = "%1 is not a valid Win32 application.\r\n";
    // fail_unpack takes no code of its own: the "[Error 5] Access is denied." its case expects
    // comes from this last error.
    fake_os().last_error = 5;
    const MessageCase cases[] = {
        {"decode", [] { fail_decode(); }, "Error, couldn't decode attached data.\n", "", false},
        {"header", [] { fail_missing_header(); },
         "Error, couldn't find attached data header.\n", "", false},
        {"memory", [] { fail_out_of_memory(); }, "Error, couldn't allocate memory.\n", "", false},
        {"handler", [] { fail_with_message("Error, failed to register signal handler."); },
         "Error, failed to register signal handler.\n", "", false},
        {"entry point", [] { fail_with_message("Error, DLL entry point not found."); },
         "Error, DLL entry point not found.\n", "", false},
        {"open", [] { fail_open_for_writing(L"C:\\T\\onefile_1\\a b\\c.dll"); }, "",
         "Error, failed to open 'C:\\T\\onefile_1\\a b\\c.dll' for writing.\n", false},
        {"open non-ASCII", [] { fail_open_for_writing(L"C:\\T\\caf\u00e9\\\u65e5.txt"); }, "",
         "Error, failed to open 'C:\\T\\caf\xc3\xa9\\\xe6\x97\xa5.txt' for writing.\n", false},
        {"expand", [] { fail_expand_spec(DIRECTORY_SPEC); }, "",
         "Error, couldn't runtime expand spec '{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}'.\n",
         true},
        {"unpack", [] { fail_unpack(); }, "",
         "Error, couldn't unpack file to target path. ([Error 5] Access is denied.)\n", false},
        {"load", [] { fail_with_system_error("Error, load DLL.", 193); }, "",
         "Error, load DLL. ([Error 193] %1 is not a valid Win32 application.)\n", false},
        {"launch", [] { fail_with_system_error("Error, couldn't launch child", 2); }, "",
         "Error, couldn't launch child ([Error 2] The system cannot find the file specified.)\n",
         false},
        {"silent abort", [] { fail_abort(); }, "", "", true},
    };
    // The expected text is compared whole on both streams, so a line sent to the wrong stream
    // fails twice: once where it is missing, once where it appears.
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = run_captured(c.fail);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
        // Only the expansion failure and the silent abort end by abort; every other message ends
        // with exit code 2.
        if (c.aborts) {
            EXPECT_TRUE(outcome.aborted);
        } else {
            EXPECT_TRUE(outcome.exited);
            EXPECT_EQ(outcome.exit_code, 2);
        }
    }
}

// has_text false leaves the code with no system text at all, so the line keeps the code and an
// empty text.
struct SystemTextCase {
    const char* name;
    bool has_text;
    std::string system_text;
    uint32_t code;
    std::string line;
};

// The code is printed as a signed 32-bit value, e.g. 0x80070005 = 2147942405 - 4294967296 =
// -2147024891, and 0xFFFFFFFF = -1.
TEST(Failure, SystemErrorLineTrimsOnlyLineEndsAndPrintsTheCodeSigned) {
    const SystemTextCase cases[] = {
        {"CR LF", true, "Access is denied.\r\n", 5, "E ([Error 5] Access is denied.)\n"},
        {"many line ends", true, "Gone.\r\n\n\r\r\n", 2, "E ([Error 2] Gone.)\n"},
        {"trailing blank stays", true, "Gone. \r\n", 2, "E ([Error 2] Gone. )\n"},
        {"inner line end stays", true, "One\r\nTwo\n", 2, "E ([Error 2] One\r\nTwo)\n"},
        {"line ends only", true, "\r\n\r\n", 2, "E ([Error 2] )\n"},
        {"no text at all", false, "", 1234567, "E ([Error 1234567] )\n"},
        {"code of 2^31 or more", true, "Denied.\r\n", 0x80070005u,
         "E ([Error -2147024891] Denied.)\n"},
        {"largest code", true, "X\n", 0xFFFFFFFFu, "E ([Error -1] X)\n"},
    };
    for (const SystemTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset per case so the previous case's system text for a shared code such as 2 does not
        // carry over.
        fake_os_reset();
        if (c.has_text) fake_os().system_messages[c.code] = c.system_text;
        Outcome outcome = run_captured([&] { print_system_error("E", c.code); });
        EXPECT_EQ(outcome.err, c.line);
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(outcome.exited);
        // print_system_error only writes the line and returns, so the captured process ends
        // normally with code 0 instead of the failure exit code 2.
        EXPECT_EQ(outcome.exit_code, 0) << "print_system_error returns";
    }
}

}  // namespace

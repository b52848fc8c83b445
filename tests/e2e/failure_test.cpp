// Packed executables that fail: the exact text on the exact stream and exit code 2, and the
// extraction directory removed when the child failed, kept when the parent did.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/e2e/e2e_support.h"

namespace {

TEST(EndToEndFailures, ReportedWithTextStreamAndExitCode) {
    struct Case {
        const wchar_t* exe;
        std::string out;
        std::string err;
    } const cases[] = {
        {L"no_magic.exe", "Error, couldn't find attached data header.\r\n", ""},
        {L"damaged.exe", "Error, couldn't decode attached data.\r\n", ""},
        {L"no_entry.exe", "Error, DLL entry point not found.\r\n", ""},
        {L"not_a_dll.exe", "",
         "Error, load DLL. ([Error 193] " + system_text(ERROR_BAD_EXE_FORMAT) + ")\r\n"},
        // The library the system did not find, and who needs it, on a line of its own.
        {L"missing_dll.exe", "",
         "Error, load DLL. ([Error 126] " + system_text(ERROR_MOD_NOT_FOUND) +
             ")\r\nError, 'greeting.dll', which 'app_main.dll' imports, is neither in the application's folder nor "
             "in the system's.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.exe));
        ProcessResult result = run_packed(packed(c.exe), L"");
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, 2u);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_TRUE(leftover_directories(result.process_id).empty())
            << "nothing made, or removed after the child failed";
    }
}

TEST(EndToEndFailures, EntryThatCannotBeWrittenKeepsWhatWasWritten) {
    ProcessResult result = run_packed(packed(L"unwritable.exe"), L"");
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 2u);
    EXPECT_EQ(result.out, "");
    std::vector<std::wstring> left = leftover_directories(result.process_id);
    ASSERT_EQ(left.size(), 1u) << "a failing parent does not clean up";
    EXPECT_EQ(result.err, "Error, failed to open '" + utf8(left[0]) + "\\sub' for writing.\r\n");
    EXPECT_NE(GetFileAttributesW((left[0] + L"\\sub\\f").c_str()), INVALID_FILE_ATTRIBUTES);
    remove_tree(left[0]);
}

// Executables packed with --failure-dialog, run with real standard handles (files, then pipes):
// the line goes to its stream as without the option, the exit code is the same, and no dialog
// holds the process (it would run into the timeout). Whether a dialog is shown when a stream
// reaches nothing is decided in unit.FailureDialog.*, against the fake: under wine a dialog
// would wait for a click.
TEST(EndToEndFailures, FailureDialogExecutablesWithHandlesReportAsBefore) {
    struct Case {
        const wchar_t* exe;
        std::string out;
        std::string err;
        uint32_t exit_code;
    } const cases[] = {
        {L"dialog\\no_entry.exe", "Error, DLL entry point not found.\r\n", "", 2},
        {L"dialog\\not_a_dll.exe", "", "Error, load DLL. ([Error 193] " + system_text(ERROR_BAD_EXE_FORMAT) + ")\r\n", 2},
    };
    for (const Case& c : cases) {
        for (bool piped : {false, true}) {
            SCOPED_TRACE(utf8(c.exe) + (piped ? " piped" : " to files"));
            const std::wstring exe = packed(c.exe);
            ProcessResult result =
                piped ? run_process_piped(exe, L"\"" + exe + L"\"", 60000) : run_packed(exe, L"");
            ASSERT_TRUE(result.finished) << "a dialog holds the process";
            EXPECT_EQ(result.exit_code, c.exit_code);
            EXPECT_EQ(result.out, c.out);
            EXPECT_EQ(result.err, c.err);
            EXPECT_TRUE(leftover_directories(result.process_id).empty());
        }
    }
    // An application that does not fail runs as it does without the option.
    ProcessResult hello = run_packed(packed(L"dialog\\hello.exe"), L"7");
    ASSERT_TRUE(hello.finished);
    EXPECT_EQ(hello.exit_code, 7u) << hello.out << hello.err;
    EXPECT_EQ(hello.err, "");
}

}  // namespace

// --failure-dialog: a failure line whose standard stream reaches nothing (a GUI program started
// from Explorer has no standard handles) is shown in a message box as well. The decision is
// made here, against the fake: a real dialog would wait for a user.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/directory_spec.h"
#include "launcher/failure.h"
#include "launcher/launch_sequence.h"
#include "paths/spec_expansion.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/capture.h"
#include "tests/unit/launcher_machine.h"
#include "tests/unit/payload_fixture.h"
#include "tests/unit/run_reset.h"
#include "tests/unit/settings_section.h"

namespace {

const std::wstring kBuiltIn = L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";
const std::wstring kPayloadId = L"0123456789abcdef";

// What a run that ends the process left behind: its streams and ending, every dialog it
// showed, and (when it ended through exit) its whole call log.
struct Seen {
    Outcome outcome;
    std::vector<std::string> dialogs;
    std::vector<std::string> calls;
};

int report_fd = -1;

void report(const std::string& line) {
    std::string text = line + "\n";
    ssize_t written = write(report_fd, text.data(), text.size());
    (void)written;
}

// The dialog's text, UTF-16 units in wchar_t as on Windows, as UTF-8: surrogate pairs joined.
std::string utf8_of_units(const std::wstring& units) {
    std::wstring joined;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = (uint32_t)units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && (uint32_t)units[i + 1] >= 0xDC00 &&
            (uint32_t)units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + ((uint32_t)units[++i] - 0xDC00);
        }
        joined += (wchar_t)c;
    }
    return narrow(joined);
}

// Runs BODY in a child process (run_captured); the child reports its dialogs as they are shown
// and its call log at exit through a file shared with this process.
Seen run_seen(const std::function<void()>& body) {
    char path[] = "/tmp/tarvos-dialogs-XXXXXX";
    report_fd = mkstemp(path);
    Seen seen;
    seen.outcome = run_captured([&] {
        fake_os().during_failure_dialog = [](const std::wstring& text) { report("dialog " + utf8_of_units(text)); };
        atexit([] {
            for (const std::string& call : fake_os().calls) report("call " + call);
        });
        body();
    });
    lseek(report_fd, 0, SEEK_SET);
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = read(report_fd, buffer, sizeof buffer)) > 0;) all.append(buffer, (size_t)n);
    close(report_fd);
    unlink(path);
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        std::string line = all.substr(at, end - at);
        at = end + 1;
        if (line.rfind("dialog ", 0) == 0) seen.dialogs.push_back(line.substr(7));
        if (line.rfind("call ", 0) == 0) seen.calls.push_back(line.substr(5));
    }
    return seen;
}

// The fake with the executable's settings: none, the built-in spec with the option, or the
// built-in spec with the options text `options`.
void settings_with_options(const std::wstring* options) {
    fake_os().has_settings_section = options != nullptr;
    if (options != nullptr) fake_os().settings_section = settings_section_with_options(kBuiltIn, kPayloadId, *options);
    directory_spec();
}

const std::wstring kFailureDialog = L"failure-dialog";

struct LineCase {
    const char* name;
    std::function<void()> fail;
    int stream;        // OS_STANDARD_OUTPUT or OS_STANDARD_ERROR
    std::string line;  // as the stream gets it, without its line end
};

TEST(FailureDialog, ShownExactlyWhenTheLinesStreamReachesNothing) {
    const LineCase cases[] = {
        {"decode", [] { fail_decode(); }, OS_STANDARD_OUTPUT, "Error, couldn't decode attached data."},
        {"header", [] { fail_missing_header(); }, OS_STANDARD_OUTPUT, "Error, couldn't find attached data header."},
        {"memory", [] { fail_out_of_memory(); }, OS_STANDARD_OUTPUT, "Error, couldn't allocate memory."},
        {"entry point", [] { fail_with_message("Error, DLL entry point not found."); }, OS_STANDARD_OUTPUT,
         "Error, DLL entry point not found."},
        {"open", [] { fail_open_for_writing(L"C:\\T\\caf\u00e9\\\U0001F600.txt"); }, OS_STANDARD_ERROR,
         "Error, failed to open 'C:\\T\\caf\xc3\xa9\\\xf0\x9f\x98\x80.txt' for writing."},
        {"foreign", [] { fail_foreign_directory(L"C:\\c\\app-1"); }, OS_STANDARD_ERROR,
         "Error, cached directory 'C:\\c\\app-1' is not owned by the current user."},
        {"expand", [] { fail_expand_spec(DIRECTORY_SPEC); }, OS_STANDARD_ERROR,
         "Error, couldn't runtime expand spec '{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}'."},
        {"unpack", [] { fail_unpack(); }, OS_STANDARD_ERROR,
         "Error, couldn't unpack file to target path. ([Error 5] Access is denied.)"},
        {"launch", [] { fail_with_system_error("Error, couldn't launch child", 2); }, OS_STANDARD_ERROR,
         "Error, couldn't launch child ([Error 2] The system cannot find the file specified.)"},
    };
    struct Streams {
        const char* name;
        bool output, error;
    } const streams[] = {
        {"both reach something", true, true},
        {"no standard output", false, true},
        {"no standard error", true, false},
        {"no standard handles", false, false},
    };
    for (const LineCase& c : cases) {
        for (const Streams& s : streams) {
            for (bool option : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", " + s.name + (option ? ", with the option" : ", without"));
                fake_os_reset();
                fake_os().system_messages[2] = "The system cannot find the file specified.\r\n";
                fake_os().system_messages[5] = "Access is denied.\r\n";
                fake_os().last_error = 5;
                fake_os().standard_stream_reaches[0] = s.output;
                fake_os().standard_stream_reaches[1] = s.error;
                settings_with_options(option ? &kFailureDialog : nullptr);
                Seen seen = run_seen(c.fail);

                // The stream gets its line either way.
                EXPECT_EQ(c.stream == OS_STANDARD_OUTPUT ? seen.outcome.out : seen.outcome.err, c.line + "\n");
                bool unseen = c.stream == OS_STANDARD_OUTPUT ? !s.output : !s.error;
                if (option && unseen) {
                    EXPECT_EQ(seen.dialogs, std::vector<std::string>{c.line});
                } else {
                    EXPECT_TRUE(seen.dialogs.empty());
                }
                for (const std::string& call : seen.calls) {
                    // Without the option not even the question of where the stream goes is asked.
                    if (!option) EXPECT_EQ(call.rfind("GetStdHandle", 0), std::string::npos) << call;
                }
            }
        }
    }
}

TEST(FailureDialog, SilentAbortsStaySilent) {
    fake_os_reset();
    fake_os().standard_stream_reaches[0] = fake_os().standard_stream_reaches[1] = false;
    settings_with_options(&kFailureDialog);
    Seen seen = run_seen([] { fail_abort(); });
    EXPECT_TRUE(seen.outcome.aborted);
    EXPECT_EQ(seen.outcome.out + seen.outcome.err, "");
    EXPECT_TRUE(seen.dialogs.empty());
}

TEST(FailureDialog, AFailedQueryCountsAsAStreamThatReachesNothing) {
    fake_os_reset();
    fake_os().failing_call["GetStdHandle"] = 1;
    settings_with_options(&kFailureDialog);
    Seen seen = run_seen([] { fail_decode(); });
    EXPECT_EQ(seen.dialogs, std::vector<std::string>{"Error, couldn't decode attached data."});
}

// A whole run of a GUI program started without standard handles, in both roles: the line of
// the instance that fails is shown once, by that instance.
void machine_with(const std::wstring* options, bool handles) {
    reset_launcher_state();
    arrange_launcher_machine({L"app", L"x"});
    fake_os().has_payload_block = true;
    fake_os().payload_block = payload_block_of(zstd_frame(payload_stream({{L"main.dll", "MZ"}})));
    fake_os().has_settings_section = options != nullptr;
    if (options != nullptr) fake_os().settings_section = settings_section_with_options(kBuiltIn, kPayloadId, *options);
    fake_os().standard_stream_reaches[0] = fake_os().standard_stream_reaches[1] = handles;
    fake_os().system_messages[2] = "The system cannot find the file specified.\r\n";
    fake_os().system_messages[126] = "The specified module could not be found.\r\n";
}

TEST(FailureDialog, WholeRunsShowTheFailingInstancesLine) {
    // The parent cannot start its child.
    machine_with(&kFailureDialog, false);
    fake_os().failing_call["CreateProcessW"] = 1;
    Seen parent = run_seen([] { launcher_main(); });
    EXPECT_EQ(parent.outcome.exit_code, 2);
    EXPECT_EQ(parent.dialogs, std::vector<std::string>{
                                  "Error, couldn't launch child ([Error 2] The system cannot find the file specified.)"});

    // The child cannot load the main module: it reads the same section and shows its own line.
    machine_with(&kFailureDialog, false);
    fake_os().process_id = 5000;
    fake_os().processes[4242] = L"C:\\Apps\\app.exe";
    fake_os().environment[L"TARVOS_ONEFILE_PARENT"] = L"4242";
    fake_os().environment[L"TARVOS_ONEFILE_TIME_US"] = L"000001";
    fake_os().environment[L"TARVOS_ONEFILE_RANDOM"] = L"AbCdEfGhIjk";
    fake_os().failing_call["LoadLibraryExW"] = 1;
    fake_os().failure_errors["LoadLibraryExW"] = 126;
    Seen child = run_seen([] { launcher_main(); });
    EXPECT_EQ(child.outcome.exit_code, 2);
    EXPECT_EQ(child.outcome.err, "Error, load DLL. ([Error 126] The specified module could not be found.)\n");
    EXPECT_EQ(child.dialogs, std::vector<std::string>{
                                 "Error, load DLL. ([Error 126] The specified module could not be found.)"});

    // With handles, the same failure shows nothing.
    machine_with(&kFailureDialog, true);
    fake_os().failing_call["CreateProcessW"] = 1;
    EXPECT_TRUE(run_seen([] { launcher_main(); }).dialogs.empty());
}

TEST(FailureDialog, ARunThatDoesNotFailMakesTheCallsOfAnExecutableWithoutSettings) {
    machine_with(nullptr, false);
    launcher_main();
    std::vector<std::string> without = fake_os().calls;
    ASSERT_FALSE(without.empty());
    machine_with(&kFailureDialog, false);
    launcher_main();
    EXPECT_EQ(fake_os().calls, without);
    EXPECT_TRUE(fake_os().dialogs.empty());
}

TEST(FailureDialog, OptionsTextsThePackerNeverWritesAbortSilently) {
    struct Case {
        const char* name;
        std::string section;
    } const cases[] = {
        {"an unknown option", settings_section_with_options(kBuiltIn, kPayloadId, L"failure-dialog fancy")},
        {"an empty options text", settings_section_with_options(kBuiltIn, kPayloadId, L"")},
        {"a doubled blank", settings_section_with_options(kBuiltIn, kPayloadId, L"failure-dialog  failure-dialog")},
        {"a fourth text", settings_section_with_options(kBuiltIn, kPayloadId, kFailureDialog) + utf16le_terminated(L"x")},
        {"options without a terminator", settings_section_of(kBuiltIn, kPayloadId) + std::string("f\0a\0", 4)},
        {"options of 256 units", settings_section_with_options(kBuiltIn, kPayloadId, std::wstring(256, L'a'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine_with(nullptr, false);
        fake_os().has_settings_section = true;
        fake_os().settings_section = c.section;
        Seen seen = run_seen([] { launcher_main(); });
        EXPECT_TRUE(seen.outcome.aborted);
        EXPECT_EQ(seen.outcome.out + seen.outcome.err, "");
        EXPECT_TRUE(seen.dialogs.empty());
    }
    // Named twice it is still the one option.
    machine_with(nullptr, false);
    fake_os().has_settings_section = true;
    fake_os().settings_section = settings_section_with_options(kBuiltIn, kPayloadId, L"failure-dialog failure-dialog");
    directory_spec();
    EXPECT_TRUE(stored_failure_dialog());
}

}  // namespace

// Spec expansion against the fake platform: the scan, every placeholder, the strip rule and
// the values stored in the environment.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "paths/program_path_internal.h"
#include "paths/spec_expansion.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/capture.h"

namespace {

// The defaults give an ample capacity and the usual argv[0], temporary directory and home folder,
// so most rows set only the name, spec and expected result.
struct Case {
    const char* name;
    const wchar_t* spec;
    bool ok;
    const wchar_t* want;
    size_t capacity = 4096;
    const wchar_t* argv0 = L"C:\\x\\app.exe";
    const wchar_t* temp = L"C:\\Users\\u\\AppData\\Local\\Temp\\";
    const wchar_t* home = L"C:\\Users\\u";
};

// Each call starts from a new fake machine with program paths taken from argv[0]. folders[40] is
// the folder that {HOME} reads, as the failure test's folder_results[40] shows.
std::wstring expand(const Case& c, bool* ok) {
    fake_os_reset();
    expand_program_from_module_path(false);
    fake_os().arguments = {c.argv0};
    fake_os().temp_path = c.temp;
    fake_os().folders[40] = c.home;
    // The '#' fill makes any unit that expand_spec leaves unwritten show up in the returned text.
    std::vector<wchar_t> output(c.capacity + 1, L'#');
    *ok = expand_spec(output.data(), c.spec, c.capacity);
    return output.data();
}

TEST(SpecExpansion, Table) {
    const std::wstring temp = L"C:\\Users\\u\\AppData\\Local\\Temp";
    const std::wstring name1024(1024, L'N');
    const std::wstring spec_long_name = L"a{" + name1024 + L"}";
    const Case cases[] = {
        {"empty spec", L"", true, L""},
        {"literal", L"plain text", true, L"plain text"},
        {"TEMP", L"{TEMP}", true, temp.c_str()},
        {"Temp", L"{Temp}", true, temp.c_str()},
        {"temp", L"{temp}", true, temp.c_str()},
        {"unknown", L"{FOO}", false, L""},
        {"empty name", L"{}", false, L""},
        {"unknown after literal", L"x{FOO}", false, L"x"},
        {"open at end", L"abc{TEMP", true, L"abc"},
        {"nested brace", L"{AB{TEMP}", true, temp.c_str()},
        {"closing brace alone is a literal", L"a}b", true, L"a}b"},
        {"name that does not fit", spec_long_name.c_str(), false, L"a"},
        {"capacity 5 fits four", L"abcd", true, L"abcd", 5},
        {"capacity 5 refuses five", L"abcde", false, L"abcd", 5},
        {"temp then separator", L"{TEMP}\\a", true, L"C:\\T\\a", 4096, L"C:\\x\\app.exe",
         L"C:\\T\\"},
        {"HOME then literal", L"{HOME}\\x", true, L"C:\\Users\\u\\x"},
        {"CACHE_DIR", L"{CACHE_DIR}", true, L"C:\\Users\\u\\AppData\\Local"},
        {"PROGRAM", L"{PROGRAM}", true, L"C:\\x\\app.exe"},
        {"PROGRAM_BASE", L"{PROGRAM_BASE}", true, L"C:\\x\\App", 4096, L"C:\\x\\App.EXE"},
        {"PROGRAM_BASE no extension", L"{PROGRAM_BASE}", true, L"app", 4096, L"app"},
        {"PROGRAM_BASE short", L"{PROGRAM_BASE}", true, L"a", 4096, L"a.exe"},
        {"PROGRAM_BASE exactly .exe", L"{PROGRAM_BASE}", true, L"", 4096, L".exe"},
        {"PROGRAM_BASE after text", L"pre-{PROGRAM_BASE}.log", true, L"pre-C:\\x\\app.log"},
        {"PROGRAM_DIR", L"{PROGRAM_DIR}", true, L"C:\\x"},
        {"PROGRAM_DIR only looks at its own text", L"a\\b\\{PROGRAM_DIR}", true, L"a\\b\\app",
         4096, L"app"},
        {"PID from own id", L"{PID}", true, L"4242"},
        {"strip never before start", L"{HOME}", true, L"", 4096, L"C:\\x\\app.exe",
         L"C:\\T\\", L"\\\\\\"},
        {"strip takes earlier backslashes", L"x\\\\{HOME}y", true, L"xy", 4096,
         L"C:\\x\\app.exe", L"C:\\T\\", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        std::wstring output = expand(c, &ok);
        // On false, the expected text is what had been expanded before the failure, for example
        // "x" for "x{FOO}".
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(narrow(output), narrow(c.want));
    }
}

// With the module path in use, argv[0] "app" plays no part; resetting to false afterwards keeps
// later tests on argv[0].
TEST(SpecExpansion, ProgramFromTheModulePathIgnoresArgv0) {
    struct Program {
        const wchar_t* spec;
        const wchar_t* want;
    } const cases[] = {
        {L"{PROGRAM}", L"C:\\Apps\\App.EXE"},
        {L"{PROGRAM_BASE}", L"C:\\Apps\\App"},
        {L"{PROGRAM_DIR}\\x", L"C:\\Apps\\x"},
    };
    for (const Program& c : cases) {
        SCOPED_TRACE(narrow(c.spec));
        fake_os_reset();
        forget_program_paths();
        fake_os().arguments = {L"app"};
        fake_os().module_file_name = L"C:\\Apps\\App.EXE";
        expand_program_from_module_path(true);
        wchar_t output[4096];
        EXPECT_TRUE(expand_spec(output, c.spec, 4096));
        EXPECT_EQ(narrow(output), narrow(c.want));
        expand_program_from_module_path(false);
    }
}

// These failures return false instead of aborting. They are a failed or oversized
// temporary-directory query, and a folder query answering S_FALSE (1) or an error code.
TEST(SpecExpansion, FailuresThatReturnFalse) {
    struct Failure {
        const char* name;
        const wchar_t* spec;
        void (*arrange)();
    } const cases[] = {
        {"temporary directory query fails", L"x{TEMP}\\y",
         [] { fake_os().failing_call["GetTempPathW"] = 1; }},
        {"temporary directory does not fit", L"x{TEMP}\\y",
         [] { fake_os().temp_path = std::wstring(5000, L't'); }},
        {"HOME answers S_FALSE", L"x{HOME}", [] { fake_os().folder_results[40] = 1; }},
        {"CACHE_DIR fails", L"x{CACHE_DIR}",
         [] { fake_os().folder_results[28] = (int32_t)0x80004005; }},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.name);
        fake_os_reset();
        c.arrange();
        wchar_t output[4096];
        EXPECT_FALSE(expand_spec(output, c.spec, 4096));
        EXPECT_STREQ(output, L"x") << "the output holds what was expanded so far";
    }
}

TEST(SpecExpansion, EndingsThroughAbort) {
    struct Abort {
        const char* name;
        const wchar_t* spec;
        size_t capacity;
        void (*arrange)();
    } const cases[] = {
        {"PID not digits", L"{PID}", 4096,
         [] { fake_os().environment[L"TARVOS_ONEFILE_PARENT"] = L"12a"; }},
        {"PID with a plus sign", L"{PID}", 4096,
         [] { fake_os().environment[L"TARVOS_ONEFILE_PARENT"] = L"+12"; }},
        {"PID with a blank", L"{PID}", 4096,
         [] { fake_os().environment[L"TARVOS_ONEFILE_PARENT"] = L" 12"; }},
        {"value does not fit", L"ab{HOME}", 8, [] {}},
        {"stored value does not fit", L"{RANDOM}", 8,
         [] { fake_os().environment[L"TARVOS_ONEFILE_RANDOM"] = L"abcdefghijk"; }},
        {"no argv[0]", L"{PROGRAM}", 4096, [] { fake_os().arguments.clear(); }},
    };
    for (const Abort& c : cases) {
        SCOPED_TRACE(c.name);
        fake_os_reset();
        expand_program_from_module_path(false);
        c.arrange();
        Outcome outcome = run_captured([&] {
            wchar_t output[4096];
            expand_spec(output, c.spec, c.capacity);
        });
        EXPECT_TRUE(outcome.aborted);
        EXPECT_EQ(outcome.out + outcome.err, "");
    }
}

TEST(SpecExpansion, PidTakesTheParentVariable) {
    fake_os_reset();
    fake_os().environment[L"TARVOS_ONEFILE_PARENT"] = L"77";
    wchar_t output[64];
    // With the parent variable set, {PID} gives its value instead of the fake's own id 4242.
    ASSERT_TRUE(expand_spec(output, L"{PID}", 64));
    EXPECT_STREQ(output, L"77");
}

TEST(SpecExpansion, TimeUsIsSixDigitsStoredAndStable) {
    fake_os_reset();
    // The count is in 100 ns units: 133000000000000123 mod 10^7 is 123, and 123 / 10 gives
    // microsecond 12, padded to six digits.
    fake_os().system_time = 133000000000000123LL;  // microsecond 12 within its second
    wchar_t output[64];
    ASSERT_TRUE(expand_spec(output, L"{TIME_US}", 64));
    EXPECT_STREQ(output, L"000012");
    EXPECT_EQ(fake_os().environment[L"TARVOS_ONEFILE_TIME_US"], L"000012");
    // A fresh reading would now give 005567, so the unchanged output can only come from the stored
    // variable.
    fake_os().system_time += 55550;
    ASSERT_TRUE(expand_spec(output, L"{time_us}", 64));
    EXPECT_STREQ(output, L"000012") << "the stored value wins";
    EXPECT_EQ(fake_os().call_counts["GetSystemTimeAsFileTime"], 1);
}

TEST(SpecExpansion, TimeIsTheFullCountStored) {
    fake_os_reset();
    fake_os().system_time = 133000000000000123LL;
    wchar_t output[64];
    ASSERT_TRUE(expand_spec(output, L"{TIME}", 64));
    // {TIME} writes the whole count and stores it under TARVOS_ONEFILE_START, a name that differs
    // from the placeholder.
    EXPECT_STREQ(output, L"133000000000000123");
    EXPECT_EQ(fake_os().environment[L"TARVOS_ONEFILE_START"], L"133000000000000123");
}

TEST(SpecExpansion, RandomIsStoredBeforeItIsAppendedAndReused) {
    fake_os_reset();
    wchar_t output[64];
    ASSERT_TRUE(expand_spec(output, L"{RANDOM}", 64));
    EXPECT_EQ(wcslen(output), 11u);
    EXPECT_EQ(fake_os().environment[L"TARVOS_ONEFILE_RANDOM"], output);
    std::wstring first = output;
    fake_os().performance_counter += 99;
    ASSERT_TRUE(expand_spec(output, L"{RANDOM}", 64));
    EXPECT_EQ(first, output);
    // The counter is read once. The second expansion reuses the stored 11 units even though the
    // counter moved.
    EXPECT_EQ(fake_os().call_counts["QueryPerformanceCounter"], 1);
}

TEST(SpecExpansion, DirectorySpecShapeAndRepeatability) {
    fake_os_reset();
    fake_os().temp_path = L"C:\\T\\";
    wchar_t first[4096], second[4096];
    ASSERT_TRUE(expand_spec(first, DIRECTORY_SPEC, 4096));
    EXPECT_TRUE(std::regex_match(narrow(first),
                                 std::regex(R"(C:\\T\\onefile_4242_\d{6}_[A-Za-z0-9_-]{11})")))
        << narrow(first);
    // The child's view: same stored values, the parent's id in TARVOS_ONEFILE_PARENT.
    fake_os().process_id = 5000;
    fake_os().environment[L"TARVOS_ONEFILE_PARENT"] = L"4242";
    // Time and counter both move, so an equal result proves that {TIME_US} and {RANDOM} are read
    // back from the environment.
    fake_os().system_time += 1000;
    fake_os().performance_counter += 1000;
    ASSERT_TRUE(expand_spec(second, DIRECTORY_SPEC, 4096));
    EXPECT_STREQ(first, second);
}

TEST(SpecExpansion, EnvironmentOperationsInOrder) {
    fake_os_reset();
    wchar_t output[4096];
    // Each stored placeholder is looked up, then stored, before the next one, following the order
    // in the spec.
    ASSERT_TRUE(expand_spec(output, L"{TIME_US}{RANDOM}", 4096));
    std::vector<std::string> environment_calls;
    for (const std::string& call : fake_os().calls) {
        if (call.rfind("GetEnvironmentVariableW", 0) == 0 ||
            call.rfind("SetEnvironmentVariableW", 0) == 0) {
            // Cutting at '=' keeps only the call and the variable name and drops the stored value.
            environment_calls.push_back(call.substr(0, call.find('=')));
        }
    }
    const std::vector<std::string> want = {
        "GetEnvironmentVariableW TARVOS_ONEFILE_TIME_US",
        "SetEnvironmentVariableW TARVOS_ONEFILE_TIME_US",
        "GetEnvironmentVariableW TARVOS_ONEFILE_RANDOM",
        "SetEnvironmentVariableW TARVOS_ONEFILE_RANDOM",
    };
    EXPECT_EQ(environment_calls, want);
}

}  // namespace

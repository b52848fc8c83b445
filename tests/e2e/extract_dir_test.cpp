// Executables packed with a directory spec of their own (make_apps: hello_myapp.exe and
// hello_tokens.exe), run for real: the application runs from the stored directory, sees the
// same world as with the built-in spec, and the directory is gone afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <regex>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace {

std::string read_text(const std::wstring& path) {
    std::ifstream in(path.c_str());
    std::string text;
    std::getline(in, text);
    return text;
}

bool exists(const std::string& utf8_path) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8_path.c_str(), -1, nullptr, 0);
    std::wstring path(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8_path.c_str(), -1, &path[0], n);
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(ExtractDir, StoredSpecNamesTheDirectoryAndItIsRemoved) {
    // {NAME} and {PAYLOAD_ID} were replaced when packing; make_apps wrote the block's id as
    // sha256sum computed it.
    const std::string payload_id = read_text(packed(L"hello_tokens.payload_id"));
    ASSERT_TRUE(std::regex_match(payload_id, std::regex("[0-9a-f]{16}"))) << payload_id;
    struct Case {
        const wchar_t* exe;
        std::string prefix;  // of the directory's name, before "{PID}_{RANDOM}"
    } const cases[] = {
        {L"hello_myapp.exe", "myapp_"},
        {L"hello_tokens.exe", "hello_tokens_" + payload_id + "_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.exe));
        ProcessResult result = run_packed(packed(c.exe), L"one");
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
        EXPECT_EQ(result.err, "");
        Report report = parse_report(result.out);
        std::string directory = utf8(temp_directory()) + "\\" + c.prefix + std::to_string(result.process_id) +
                                "_" + report.env["TARVOS_ONEFILE_RANDOM"];
        EXPECT_EQ(report.main_module, directory + "\\app_main.dll");
        ASSERT_EQ(report.argv.size(), 2u);
        EXPECT_EQ(report.argv[1], "one");
        EXPECT_EQ(report.library, "Hello from greeting.dll");
        EXPECT_EQ(report.data, "This line comes from data\\message.txt inside the packed application.");
        EXPECT_EQ(report.env["TARVOS_ONEFILE_TIME_US"], "<absent>") << "the stored spec has no {TIME_US}";
        EXPECT_FALSE(exists(directory)) << directory;
    }
}

}  // namespace

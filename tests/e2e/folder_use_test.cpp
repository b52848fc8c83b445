// An application's own folder and libraries, as it uses them in an installed folder: listing the
// folder, opening it with the usual sharing, watching it, making it a current directory (its
// own and a child's), and loading its own lib.dll by name, directly and through a delay-loaded
// import, while another lib.dll waits beside the packed executable. Every kind of main module
// in every run, and the installed program as the measure.
#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

// What every one of them reports, in order, after its "folder" line.
const std::vector<std::string> kAsInstalled = {
    "list ok", "crt list ok", "std list ok", "open ok", "watch ok", "cd ok", "child folder the folder",
    "bare lib application", "delay lib application",
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(FolderUse, EveryRunGivesTheApplicationItsFolderAndLibrariesAsInstalled) {
    struct Case {
        const wchar_t* exe;
        bool removes;  // the default run's folder goes at the exit
    } const cases[] = {
        {L"installed\\folder_use.exe", false},
        {L"planted\\folder_use_dll.exe", true},
        {L"planted\\folder_use_program.exe", true},
        {L"planted\\folder_use_dll_start_in.exe", true},
        {L"planted\\folder_use_program_start_in.exe", true},
        {L"planted\\folder_use_dll_cached.exe", false},
        {L"planted\\folder_use_program_cached.exe", false},
    };
    ASSERT_NE(GetFileAttributesW(packed(L"planted\\lib.dll").c_str()), INVALID_FILE_ATTRIBUTES)
        << "a lib.dll of another kind beside the executables";
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.exe));
        // The cached runs twice: unpacking, then from the cache.
        for (int start = 0; start < (c.removes ? 1 : 2); ++start) {
            SCOPED_TRACE(start);
            ProcessResult result = run_packed(packed(c.exe), L"");
            ASSERT_TRUE(result.finished);
            EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
            std::vector<std::string> lines = lines_of(result.out);
            ASSERT_FALSE(lines.empty()) << result.err;
            EXPECT_EQ(lines[0].rfind("folder ", 0), 0u);
            EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), kAsInstalled) << result.out;
            if (c.removes) EXPECT_TRUE(leftover_directories(result.process_id).empty());
        }
    }
}

}  // namespace

// The cached run through the fake: a directory spec without per-start values names one
// directory, which the first start fills through a sibling and one rename and every later
// start uses as it is, checking only its stamp and its files' sizes.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <string>
#include <vector>

#include "launcher/cached_sequence.h"
#include "launcher/launch_sequence.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/capture.h"
#include "tests/unit/payload_fixture.h"
#include "tests/unit/cached_machine.h"
#include "tests/unit/call_log.h"

namespace {

const std::wstring launcher = L"C:\\Apps\\app.exe";
const std::wstring cache = L"C:\\Users\\u\\AppData\\Local\\cache\\app";
const std::string stamp = "C:\\Users\\u\\AppData\\Local\\cache\\app\\.tarvos-onefile-stamp";
const std::vector<Entry> application = {{L"main.dll", "MZ"}, {L"lib\\b.dll", "bbb"}, {L"empty", ""}};

// A machine whose launcher carries `entries` and the cached spec {CACHE_DIR}\cache\app, for
// the payload `payload_id`. The disk (FakeOs::files) is kept from one start to the next.
void start(const std::vector<Entry>& entries = application, const std::wstring& payload_id = L"00000000000000aa") {
    start_cached_machine(L"{CACHE_DIR}\\cache\\app", payload_id, entries);
    fake_os().arguments = {L"app", L"x"};
    fake_os().command_line_arguments = {L"app", L"x"};
}

void empty_disk() { fake_os().files.clear(); }

// Every path on the fake disk below the cache's folder.
std::vector<std::wstring> below_cache_folder() {
    std::vector<std::wstring> found;
    const std::wstring folder = L"C:\\Users\\u\\AppData\\Local\\cache\\";
    for (auto& file : fake_os().files) {
        if (file.first.compare(0, folder.size(), folder) == 0) found.push_back(file.first);
    }
    return found;
}

const std::vector<std::wstring> complete_cache = {
    cache, cache + L"\\.tarvos-onefile-stamp", cache + L"\\empty", cache + L"\\lib", cache + L"\\lib\\b.dll",
    cache + L"\\main.dll"};

TEST(CachedRun, WhichSpecsAreCached) {
    EXPECT_FALSE(spec_is_cached(L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}"));
    for (const wchar_t* spec : {L"{TEMP}\\a{pid}", L"{TEMP}\\a{Time}", L"{TEMP}\\a{time_us}", L"{TEMP}\\a{RANDOM}"}) {
        EXPECT_FALSE(spec_is_cached(spec));
    }
    for (const wchar_t* spec : {L"{CACHE_DIR}\\x\\app-0123", L"{HOME}\\{PROGRAM_BASE}", L"{TEMP}\\PID"}) {
        EXPECT_TRUE(spec_is_cached(spec));
    }
}

TEST(CachedRun, FirstStartFillsASiblingWritesTheStampLastAndRenamesItIntoPlace) {
    empty_disk();
    start();
    EXPECT_EQ(launcher_main(), 5);

    std::vector<std::string> writes = calls_starting("CreateFileW ");
    ASSERT_EQ(writes.size(), 4u);
    const std::string sibling = writes[0].substr(12, writes[0].find("\\main.dll") - 12);
    EXPECT_EQ(sibling.rfind(narrow(cache) + ".new-", 0), 0u) << sibling;
    EXPECT_EQ(writes[3], "CreateFileW " + sibling + "\\.tarvos-onefile-stamp") << "the stamp comes last";
    std::vector<std::string> moves = calls_starting("MoveFileExW");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], "MoveFileExW " + sibling + " | " + narrow(cache));
    EXPECT_LT(position_of("SetConsoleCtrlHandler"), position_of("CreateDirectoryW"));
    EXPECT_LT(position_of("CloseHandle"), position_of("MoveFileExW"));
    EXPECT_LT(position_of("MoveFileExW"), position_of("CreateProcessW"));
    EXPECT_EQ(calls_starting("SHFileOperationW").size(), 0u) << "nothing is removed at the end";
    EXPECT_EQ(below_cache_folder(), complete_cache);
    EXPECT_EQ(fake_os().files[cache + L"\\lib\\b.dll"].content, "bbb");
    EXPECT_EQ(fake_os().environment[L"TARVOS_ONEFILE_DIRECTORY"], L"C:\\Apps");
    EXPECT_EQ(fake_os().environment[L"TARVOS_ORIGINAL_ARGV0"], L"app");
}

TEST(CachedRun, LaterStartWritesNothingAndAsksOneQuestionPerFile) {
    empty_disk();
    start();
    launcher_main();
    start();
    EXPECT_EQ(launcher_main(), 5);
    EXPECT_EQ(calls_starting("CreateFileW ").size(), 0u);
    EXPECT_EQ(calls_starting("CreateDirectoryW").size(), 0u);
    EXPECT_EQ(calls_starting("MoveFileExW").size(), 0u);
    EXPECT_EQ(calls_starting("WriteFile").size(), 0u);
    EXPECT_EQ(calls_starting("GetFileAttributesExW"),
              (std::vector<std::string>{"GetFileAttributesExW " + narrow(cache) + "\\main.dll",
                                        "GetFileAttributesExW " + narrow(cache) + "\\lib\\b.dll",
                                        "GetFileAttributesExW " + narrow(cache) + "\\empty"}));
    EXPECT_EQ(calls_starting("CreateFileW(read)"), std::vector<std::string>{"CreateFileW(read) " + stamp});
    EXPECT_EQ(calls_starting("CreateProcessW").size(), 1u);
    EXPECT_EQ(below_cache_folder(), complete_cache);
}

TEST(CachedRun, AnIncompleteDirectoryIsMovedAsideRemovedAndReplaced) {
    struct Case {
        const char* name;
        void (*damage)();
        std::wstring payload_id;
    } const cases[] = {
        {"file deleted", [] { fake_os().files.erase(cache + L"\\lib\\b.dll"); }, L"00000000000000aa"},
        {"file truncated", [] { fake_os().files[cache + L"\\lib\\b.dll"].content = "b"; }, L"00000000000000aa"},
        {"file grown", [] { fake_os().files[cache + L"\\empty"].content = "x"; }, L"00000000000000aa"},
        {"file is a folder now", [] {
             fake_os().files.erase(cache + L"\\empty");
             fake_os().files[cache + L"\\empty"].is_directory = true;
         }, L"00000000000000aa"},
        {"stamp deleted", [] { fake_os().files.erase(cache + L"\\.tarvos-onefile-stamp"); }, L"00000000000000aa"},
        {"stamp cut short", [] { fake_os().files[cache + L"\\.tarvos-onefile-stamp"].content.resize(30); },
         L"00000000000000aa"},
        {"stamp with a byte more", [] { fake_os().files[cache + L"\\.tarvos-onefile-stamp"].content += "x"; },
         L"00000000000000aa"},
        {"stamp of another payload", [] {}, L"00000000000000bb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        empty_disk();
        start();
        launcher_main();
        c.damage();
        start(application, c.payload_id);
        EXPECT_EQ(launcher_main(), 5);
        std::vector<std::string> moves = calls_starting("MoveFileExW");
        ASSERT_EQ(moves.size(), 3u);
        std::string aside = moves[1].substr(moves[1].find(" | ") + 3);
        EXPECT_EQ(moves[1], "MoveFileExW " + narrow(cache) + " | " + aside);
        EXPECT_EQ(aside.rfind(narrow(cache) + ".old-", 0), 0u);
        EXPECT_EQ(calls_starting("SHFileOperationW"), std::vector<std::string>{"SHFileOperationW " + aside});
        EXPECT_EQ(moves[2], moves[0]) << "the rename is tried once more";
        EXPECT_EQ(below_cache_folder(), complete_cache);
        EXPECT_EQ(fake_os().files[cache + L"\\lib\\b.dll"].content, "bbb");
    }
}

TEST(CachedRun, AStartThatLostTheRaceRemovesItsSiblingAndUsesTheWinners) {
    empty_disk();
    start();
    launcher_main();
    std::map<std::wstring, FakeFile> winner = fake_os().files;
    empty_disk();
    start();
    fake_os().during_move_directory = [winner] {
        for (auto& file : winner) fake_os().files[file.first] = file.second;
    };
    EXPECT_EQ(launcher_main(), 5);
    std::vector<std::string> moves = calls_starting("MoveFileExW");
    ASSERT_EQ(moves.size(), 1u);
    std::string sibling = moves[0].substr(12, moves[0].find(" | ") - 12);
    EXPECT_EQ(calls_starting("SHFileOperationW"), std::vector<std::string>{"SHFileOperationW " + sibling});
    EXPECT_EQ(below_cache_folder(), complete_cache);
    EXPECT_EQ(calls_starting("CreateProcessW").size(), 1u);
}

TEST(CachedRun, FailureEndings) {
    struct Case {
        const char* name;
        void (*arrange)();
        std::string out;
        std::string err_prefix;
    } const cases[] = {
        {"stamp cannot be created", [] { fake_os().failing_call["CreateFileW"] = 4; }, "",
         "Error, failed to open '" + narrow(cache) + ".new-"},
        {"stamp cannot be written", [] { fake_os().failing_call["WriteFile"] = 3; }, "",
         "Error, couldn't unpack file to target path. ([Error 112]"},
        {"a file in the way of the rename", [] { fake_os().files[cache] = FakeFile{}; }, "",
         "Error, couldn't unpack file to target path. ([Error 183]"},
        {"private directory refused", [] {
             fake_os().failing_call["CreateDirectoryW(private)"] = 1;
             fake_os().failure_errors["CreateDirectoryW(private)"] = 1307;  // ERROR_INVALID_OWNER
         }, "", "Error, couldn't unpack file to target path. ([Error 1307]"},
        {"no magic", [] { fake_os().payload_block[0] = 'X'; }, "Error, couldn't find attached data header.\n", ""},
        {"handler not registered", [] { fake_os().failing_call["SetConsoleCtrlHandler"] = 1; },
         "Error, failed to register signal handler.\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        empty_disk();
        start();
        c.arrange();
        Outcome outcome = run_captured([] { launcher_main(); });
        EXPECT_EQ(outcome.exit_code, 2);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err.rfind(c.err_prefix, 0), 0u) << outcome.err;
    }
}

TEST(CachedRun, ConsoleEventRemovesOnlyTheUnfinishedSibling) {
    // During the unpacking, on a thread of its own as the system delivers it: the main thread
    // stops after the entry it is writing, then the sibling goes and nothing else. The thread
    // then ends the process, as the default handler after ours does.
    empty_disk();
    start();
    fake_os().files[L"C:\\Users\\u\\AppData\\Local\\cache\\other"] = FakeFile{};
    static std::thread event_thread;
    fake_os().during_file_creation = [] {
        event_thread = std::thread([] {
            fake_os().registered_console_handler(0);
            for (const std::string& call : calls_starting("SHFileOperationW")) fprintf(stderr, "%s\n", call.c_str());
            for (const std::wstring& file : below_cache_folder()) fprintf(stderr, "left %s\n", narrow(file).c_str());
            fprintf(stderr, "moves %zu\n", calls_starting("MoveFileExW").size());
            fflush(stderr);
            _exit(3);
        });
    };
    Outcome outcome = run_captured([] { launcher_main(); });
    EXPECT_EQ(outcome.exit_code, 3);
    std::string removal = "SHFileOperationW " + narrow(cache) + ".new-";
    size_t at = outcome.err.find(removal);
    ASSERT_NE(at, std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("SHFileOperationW", at + 1), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("left C:\\Users\\u\\AppData\\Local\\cache\\other\n"), std::string::npos);
    EXPECT_EQ(outcome.err.find("left " + narrow(cache)), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("moves 0\n"), std::string::npos) << outcome.err;

    // Just before the rename, the unpacking is done: the event removes nothing and the
    // directory goes into place.
    empty_disk();
    start();
    fake_os().during_move_directory = [] { fake_os().registered_console_handler(0); };
    EXPECT_EQ(launcher_main(), 5);
    EXPECT_EQ(calls_starting("SHFileOperationW").size(), 0u);
    EXPECT_EQ(below_cache_folder(), complete_cache);

    // Once the directory is in place, an event removes nothing.
    empty_disk();
    start();
    fake_os().during_child_wait = [] { fake_os().registered_console_handler(2); };
    EXPECT_EQ(launcher_main(), 5);
    EXPECT_EQ(calls_starting("SHFileOperationW").size(), 0u);
    EXPECT_EQ(below_cache_folder(), complete_cache);
}

TEST(CachedRun, TheDirectoryIsPrivateFromItsCreation) {
    empty_disk();
    start();
    launcher_main();
    std::string move = calls_starting("MoveFileExW").at(0);
    std::string sibling = move.substr(12, move.find(" | ") - 12);
    EXPECT_EQ(calls_starting("CreateDirectoryW(private)"),
              std::vector<std::string>{"CreateDirectoryW(private) " + sibling});
    EXPECT_LT(position_of("CreateDirectoryW(private)"), position_of("CreateFileW "));
    // An ordinary creation of the sibling may only come after, and then finds it there.
    EXPECT_LT(position_of("CreateDirectoryW(private) " + sibling), position_of("CreateDirectoryW " + sibling));
    EXPECT_EQ(fake_os().private_directories.size(), 1u);
}

TEST(CachedRun, ACompleteDirectoryOfAnotherAccountIsNotUsed) {
    empty_disk();
    start();
    launcher_main();
    start();
    fake_os().foreign_owned.insert(cache);
    Outcome outcome = run_captured([] {
        atexit([] { fprintf(stderr, "processes %d\n", fake_os().call_counts["CreateProcessW"]); });
        launcher_main();
    });
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Error, cached directory '" + narrow(cache) +
                               "' is not owned by the current user.\nprocesses 0\n");
    // The same when it is another start's directory that won the race.
    std::map<std::wstring, FakeFile> winner = fake_os().files;
    empty_disk();
    start();
    fake_os().foreign_owned.insert(cache);
    fake_os().during_move_directory = [winner] {
        for (auto& file : winner) fake_os().files[file.first] = file.second;
    };
    outcome = run_captured([] { launcher_main(); });
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.err, "Error, cached directory '" + narrow(cache) + "' is not owned by the current user.\n");
}

TEST(CachedRun, ChildFindsTheMainModuleInTheCachedDirectory) {
    empty_disk();
    start();
    launcher_main();
    start();
    fake_os().process_id = 5000;
    fake_os().processes[4242] = launcher;
    fake_os().environment[L"TARVOS_ONEFILE_PARENT"] = L"4242";
    static std::wstring seen;
    fake_os().libraries[cache + L"\\main.dll"]["run_code"] =
        (void*)+[](int, wchar_t**, const wchar_t* path) -> int {
        seen = path;
        return 11;
    };
    EXPECT_EQ(launcher_main(), 11);
    EXPECT_EQ(seen, cache + L"\\main.dll");
    EXPECT_EQ(calls_starting("CreateFileW(read)").size(), 0u) << "the child reads no stamp";
    EXPECT_EQ(calls_starting("GetFileAttributesExW").size(), 0u);
}

}  // namespace

// The cached run through the fake: a directory spec without per-start values names one
// directory, which the first start fills through a sibling and one rename and every later
// start uses as it is, checking only its stamp and its files' sizes; either start then runs
// the application in its own process, with the directory held open.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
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

// The sibling the start made, from its private creation.
std::string sibling_made() {
    std::vector<std::string> made = calls_starting("CreateDirectoryW(private) ");
    return made.empty() ? std::string() : made[0].substr(strlen("CreateDirectoryW(private) "));
}

// The renames made on a held handle: "target" per call.
std::vector<std::string> renames() {
    std::vector<std::string> targets;
    for (const std::string& call : calls_starting("SetFileInformationByHandle(rename)")) {
        targets.push_back(call.substr(call.find(" | ") + 3));
    }
    return targets;
}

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

    // The files written: the entries by path, the mark made new and the stamp written over it
    // through the held sibling.
    std::vector<std::string> writes;
    for (const std::string& call : fake_os().calls) {
        if (call.rfind("CreateFileW ", 0) == 0 || call.rfind("NtCreateFile(in directory) ", 0) == 0 ||
            call.rfind("NtOpenFile(update) ", 0) == 0) {
            writes.push_back(call);
        }
    }
    ASSERT_EQ(writes.size(), 5u);
    const std::string sibling = sibling_made();
    EXPECT_EQ(sibling.rfind(narrow(cache) + ".new-", 0), 0u) << sibling;
    EXPECT_EQ(writes[0], "NtCreateFile(in directory) " + sibling + "\\.tarvos-onefile-stamp")
        << "the mark of making comes first";
    EXPECT_EQ(writes[1], "CreateFileW " + sibling + "\\main.dll");
    EXPECT_EQ(writes[4], "NtOpenFile(update) " + sibling + "\\.tarvos-onefile-stamp") << "the stamp comes last";
    // Held for deletion from its creation, renamed on that handle.
    EXPECT_LT(position_of("CreateDirectoryW(private) " + sibling), position_of("CreateFileW(held, delete) " + sibling));
    EXPECT_LT(position_of("CreateFileW(held, delete) " + sibling), position_of("CreateFileW " + sibling));
    EXPECT_EQ(renames(), std::vector<std::string>{narrow(cache)});
    EXPECT_EQ(calls_starting("MoveFileExW").size(), 0u);
    EXPECT_LT(position_of("SetConsoleCtrlHandler"), position_of("CreateDirectoryW"));
    EXPECT_LT(position_of("SetFileInformationByHandle(rename)"), position_of("LoadLibraryExW"));
    EXPECT_EQ(calls_starting("RemoveTree").size(), 0u) << "nothing is removed at the end";
    EXPECT_EQ(below_cache_folder(), complete_cache);
    EXPECT_EQ(fake_os().files[cache + L"\\lib\\b.dll"].content, "bbb");
    EXPECT_EQ(fake_os().environment[L"TARVOS_ONEFILE_DIRECTORY"], L"C:\\Apps");
    EXPECT_EQ(fake_os().environment[L"TARVOS_ORIGINAL_ARGV0"], L"app");
}

TEST(CachedRun, TheApplicationRunsInTheLauncherProcess) {
    struct Case {
        const char* name;
        bool later;
    } const cases[] = {{"first start", false}, {"later start", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        empty_disk();
        if (c.later) {
            start();
            launcher_main();
        }
        start();
        fake_os().arguments = {L"app", L"", L"two words", L"x\"y"};
        EXPECT_EQ(launcher_main(), 5);
        EXPECT_EQ(calls_starting("CreateProcessW").size(), 0u) << "no second process";
        EXPECT_EQ(last_run_code.calls, 1);
        EXPECT_EQ(last_run_code.main_module_path, cache + L"\\main.dll");
        EXPECT_EQ(last_run_code.argv, (std::vector<std::wstring>{launcher, L"", L"two words", L"x\"y"}));
        EXPECT_EQ(calls_starting("LoadLibraryExW"), std::vector<std::string>{"LoadLibraryExW " + narrow(cache) + "\\main.dll"});
        EXPECT_EQ(calls_starting("AddDllDirectory"), std::vector<std::string>{"AddDllDirectory " + narrow(cache)});
        // The three variables, in the process's block and in the runtime's copy.
        for (auto* variables : {&last_run_code.environment, &last_run_code.runtime_environment}) {
            EXPECT_EQ((*variables)[L"TARVOS_ONEFILE_PARENT"], L"4242");
            EXPECT_EQ((*variables)[L"TARVOS_ONEFILE_DIRECTORY"], L"C:\\Apps");
            EXPECT_EQ((*variables)[L"TARVOS_ORIGINAL_ARGV0"], L"app");
        }
        EXPECT_FALSE(last_run_code.console_handler_registered) << "the application's console events are its own";
        // The directory stays held for the rest of the process.
        bool held = false;
        for (const FakeHeld& h : fake_os().held) held = held || (h.open && h.path == cache && !h.for_deletion);
        EXPECT_TRUE(held);
    }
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
    EXPECT_EQ(calls_starting("SetFileInformationByHandle").size(), 0u);
    EXPECT_EQ(calls_starting("SetConsoleCtrlHandler").size(), 0u) << "nothing to guard";
    EXPECT_EQ(last_run_code.calls, 1);
    EXPECT_EQ(below_cache_folder(), complete_cache);
}

// UTF-16LE units of `text`, preceded by their count in `count_bytes` bytes.
std::string counted_units(const std::wstring& text, int count_bytes) {
    std::string bytes;
    for (int i = 0; i < count_bytes; ++i) bytes.push_back((char)(text.size() >> (8 * i)));
    for (wchar_t unit : text) {
        bytes.push_back((char)(unit & 0xFF));
        bytes.push_back((char)((unit >> 8) & 0xFF));
    }
    return bytes;
}

// `value` as `bytes` little-endian bytes.
std::string number_bytes(uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back((char)(value >> (8 * i)));
    return out;
}

std::string& stamp_content() { return fake_os().files[cache + L"\\.tarvos-onefile-stamp"].content; }

TEST(CachedRun, TheStampCarriesWhenItWasWrittenAndTheLaunchersPathAndEarlierStampsAreUnpackedAnew) {
    empty_disk();
    start();
    fake_os().system_time = 133000000500000000LL;
    fake_os().tick_count = 7200000;
    ASSERT_EQ(launcher_main(), 5);
    const std::string written = number_bytes(133000000500000000ULL, 8) + number_bytes(7200000, 8);
    const std::string boot = number_bytes(41, 8);
    const std::string id = counted_units(L"00000000000000aa", 4);
    const std::string identity = counted_units(launcher, 2);
    const std::string head = "TVSTAMP4" + written + boot + id + identity;
    ASSERT_EQ(stamp_content().compare(0, head.size(), head), 0)
        << "the system's time, time since its start and count of starts, then the module path, as reported";
    const std::string entries = stamp_content().substr(head.size());

    struct Case {
        const char* name;
        std::string stamp;
        bool used;
    } const cases[] = {
        {"as written", head + entries, true},
        {"another path: the payload decides", "TVSTAMP4" + written + boot + id + counted_units(L"D:\\elsewhere\\APP.exe", 2) + entries,
         true},
        // The launcher before this one, which did not record the count of starts: read as it was.
        {"the stamp before, without the count of starts", "TVSTAMP3" + written + id + identity + entries, true},
        // Written by launchers that did not record when: whether the files reached the disk is
        // not known, and the directory is replaced once.
        {"an earlier launcher's, without the time", "TVSTAMP2" + id + identity + entries, false},
        {"an earlier launcher's, without the path", "TVSTAMP1" + id + entries, false},
        {"the earlier magic with the time", "TVSTAMP2" + written + id + identity + entries, false},
        {"the time cut short", "TVSTAMP4" + written.substr(0, 12) + id + identity + entries, false},
        {"the count of starts cut short", "TVSTAMP4" + written + boot.substr(0, 4) + id + identity + entries, false},
        {"the path cut short", "TVSTAMP4" + written + boot + id + identity.substr(0, identity.size() - 2) + entries,
         false},
        {"an unknown magic", "TVSTAMP9" + written + id + identity + entries, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stamp_content() = c.stamp;
        start();
        fake_os().system_time = 133000000600000000LL;
        fake_os().tick_count = 7200000 + 10000;  // ten seconds later on both clocks
        EXPECT_EQ(launcher_main(), 5);
        fake_run_background_work();
        EXPECT_EQ(last_run_code.calls, 1);
        EXPECT_EQ(calls_starting("CreateFileW ").empty(), c.used) << "unpacked again only when not used";
        EXPECT_EQ(below_cache_folder(), complete_cache);
    }
}

// The clocks of a later start, relative to those of the first start that wrote the stamp.
struct Clocks {
    const char* name;
    int64_t time_passed_ms;  // on the system clock
    int64_t uptime;          // the time since the system started, at the later start
    bool compared;           // the files are compared with the payload before they are used
    uint64_t starts_later = 41;  // the system's count of its starts at the later start (41 at the first)
    bool counts_starts = true;   // whether the system keeps that count at all (wine does not)
};

TEST(CachedRun, AStartAfterTheSystemStartedAgainComparesTheFilesOnceThenTrustsThem) {
    const int64_t first_uptime = 3600000;
    const Clocks cases[] = {
        {"the same run of the system, a minute later", 60000, first_uptime + 60000, false},
        {"the clock set back three seconds", 57000, first_uptime + 60000, false},
        {"the clock set forward a minute", 120000, first_uptime + 60000, true},
        {"started again: the time since the start is shorter", 60000, 20000, true},
        {"started again a day later, and ran longer this time", 86400000, first_uptime + 3600000, true},
        // A clock that comes up at the same time at every start: the clocks cannot tell.
        {"started again, the clock where it was: the count of starts tells", 0, first_uptime, true, 42},
        {"the same clocks and no count of starts", 0, first_uptime, false, 42, false},
    };
    for (const Clocks& c : cases) {
        SCOPED_TRACE(c.name);
        empty_disk();
        start();
        fake_os().tick_count = (uint64_t)first_uptime;
        launcher_main();
        const int64_t written_time = fake_os().system_time;
        start();
        fake_os().system_time = written_time + c.time_passed_ms * 10000;
        fake_os().tick_count = (uint64_t)c.uptime;
        fake_os().boot_id = c.starts_later;
        fake_os().has_boot_id = c.counts_starts;
        EXPECT_EQ(launcher_main(), 5);
        EXPECT_EQ(last_run_code.calls, 1);
        std::vector<std::string> reads = calls_starting("CreateFileW(read)");
        const std::vector<std::string> compared = {"CreateFileW(read) " + stamp,
                                                   "CreateFileW(read) " + narrow(cache) + "\\main.dll",
                                                   "CreateFileW(read) " + narrow(cache) + "\\lib\\b.dll",
                                                   "CreateFileW(read) " + narrow(cache) + "\\empty"};
        EXPECT_EQ(reads, c.compared ? compared : std::vector<std::string>{"CreateFileW(read) " + stamp});
        EXPECT_EQ(calls_starting("CreateFileW ").size(), 0u) << "nothing unpacked";
        if (!c.compared) {
            EXPECT_EQ(calls_starting("NtOpenFile(update)").size(), 0u);
            continue;
        }
        // Found on the disk: the stamp's head says so, before the application starts.
        EXPECT_EQ(stamp_content().substr(0, 32), "TVSTAMP4" + std::string(24, '\0'));
        EXPECT_LT(position_of("NtOpenFile(update) " + stamp), position_of("LoadLibraryExW"));
        EXPECT_EQ(below_cache_folder(), complete_cache);
        // From then on no start compares them, after any restart.
        start();
        fake_os().tick_count = 5;
        EXPECT_EQ(launcher_main(), 5);
        EXPECT_EQ(calls_starting("CreateFileW(read)"), std::vector<std::string>{"CreateFileW(read) " + stamp});
    }
}

TEST(CachedRun, AStampThatCannotBeMarkedIsComparedAgainByTheNextStart) {
    empty_disk();
    start();
    launcher_main();
    for (const char* failing : {"NtOpenFile(update)", "WriteFile"}) {
        SCOPED_TRACE(failing);
        start();
        fake_os().tick_count = 1000;
        fake_os().failing_call[failing] = 1;
        EXPECT_EQ(launcher_main(), 5);
        EXPECT_EQ(last_run_code.calls, 1);
        EXPECT_EQ(calls_starting("CreateFileW(read)").size(), 4u) << "compared";
        EXPECT_EQ(calls_starting("CreateFileW ").size(), 0u) << "nothing unpacked";
    }
    start();
    fake_os().tick_count = 1000;
    EXPECT_EQ(launcher_main(), 5);
    EXPECT_EQ(calls_starting("CreateFileW(read)").size(), 4u) << "compared once more, and marked";
    start();
    fake_os().tick_count = 1000;
    EXPECT_EQ(launcher_main(), 5);
    EXPECT_EQ(calls_starting("CreateFileW(read)").size(), 1u);
}

// The stamp's head is written through the held directory: a stamp that has a second name (a
// hard link to a file elsewhere) is not written over when the files are found on the disk after
// a restart; the next start compares them again.
TEST(CachedRun, AStampWithASecondNameIsNotWrittenOver) {
    empty_disk();
    start();
    launcher_main();
    const std::wstring stamp_path = cache + L"\\.tarvos-onefile-stamp";
    fake_os().files[stamp_path].links = 2;
    const std::string before = fake_os().files[stamp_path].content;
    for (int later = 0; later < 2; ++later) {
        start();
        fake_os().tick_count = 1000;
        EXPECT_EQ(launcher_main(), 5);
        EXPECT_EQ(calls_starting("CreateFileW(read)").size(), 4u) << "compared";
        EXPECT_EQ(calls_starting("NtOpenFile(update) " + stamp).size(), 1u) << "asked for, and refused";
        EXPECT_EQ(calls_starting("WriteFile").size(), 0u);
        EXPECT_EQ(fake_os().files[stamp_path].content, before);
    }
}

TEST(CachedRun, FilesThatLostTheirContentAcrossARestartAreUnpackedAnew) {
    struct Case {
        const char* name;
        void (*damage)();
    } const cases[] = {
        // What a power loss leaves of a file whose size reached the disk and content did not.
        {"a library of zeros", [] { fake_os().files[cache + L"\\lib\\b.dll"].content = std::string(3, '\0'); }},
        {"the main module changed", [] { fake_os().files[cache + L"\\main.dll"].content = "MX"; }},
        {"a file that cannot be read", [] { fake_os().failing_call["ReadFile"] = 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        empty_disk();
        start();
        launcher_main();
        start();
        fake_os().tick_count = 1000;
        c.damage();
        EXPECT_EQ(launcher_main(), 5);
        EXPECT_EQ(last_run_code.calls, 1);
        EXPECT_EQ(last_run_code.main_module_path, cache + L"\\main.dll");
        // The stamp goes first, then the directory is replaced as an incomplete one.
        EXPECT_LT(position_of("NtOpenFile(update) " + stamp), position_of("CreateDirectoryW(private)"));
        std::vector<std::string> moves = renames();
        ASSERT_EQ(moves.size(), 3u) << "the sibling tried, the damaged directory aside, the sibling placed";
        EXPECT_EQ(moves[1].rfind(narrow(cache) + ".old-", 0), 0u);
        fake_run_background_work();
        EXPECT_EQ(below_cache_folder(), complete_cache);
        EXPECT_EQ(fake_os().files[cache + L"\\lib\\b.dll"].content, "bbb");
        EXPECT_EQ(fake_os().files[cache + L"\\main.dll"].content, "MZ");
        // Unpacked in this run of the system: the next start compares nothing.
        start();
        fake_os().tick_count = 2000;
        EXPECT_EQ(launcher_main(), 5);
        EXPECT_EQ(calls_starting("CreateFileW(read)").size(), 1u);
    }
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
        std::vector<std::string> moves = renames();
        ASSERT_EQ(moves.size(), 3u);
        std::string aside = moves[1];
        EXPECT_EQ(aside.rfind(narrow(cache) + ".old-", 0), 0u);
        // Re-read on a handle opened for deletion right before it is moved aside.
        std::vector<std::string> opens = calls_starting("CreateFileW(held, delete) " + narrow(cache));
        ASSERT_EQ(opens.size(), 2u) << "the sibling, then what stands in the way";
        EXPECT_EQ(opens[1], "CreateFileW(held, delete) " + narrow(cache));
        EXPECT_EQ(moves[2], moves[0]) << "the rename is tried once more";
        EXPECT_EQ(calls_starting("RemoveTree").size(), 0u) << "the removal waits for the thread beside";
        EXPECT_EQ(last_run_code.calls, 1);
        fake_run_background_work();
        EXPECT_EQ(calls_starting("RemoveTree"), std::vector<std::string>{"RemoveTree " + aside});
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
    EXPECT_EQ(renames().size(), 1u);
    std::string sibling = sibling_made();
    EXPECT_EQ(calls_starting("RemoveTree"), std::vector<std::string>{"RemoveTree " + sibling});
    EXPECT_EQ(below_cache_folder(), complete_cache);
    EXPECT_EQ(last_run_code.calls, 1);
}

TEST(CachedRun, FailureEndings) {
    struct Case {
        const char* name;
        void (*arrange)();
        std::string out;
        std::string err_prefix;
    } const cases[] = {
        {"mark cannot be created", [] { fake_os().failing_call["NtCreateFile(in directory)"] = 1; }, "",
         "Error, failed to open '" + narrow(cache) + ".new-"},
        {"stamp cannot be opened", [] { fake_os().failing_call["NtOpenFile(update)"] = 1; }, "",
         "Error, failed to open '" + narrow(cache) + ".new-"},
        {"stamp cannot be written", [] { fake_os().failing_call["WriteFile"] = 4; }, "",
         "Error, couldn't unpack file to target path. ([Error 112]"},
        {"a file at the final name", [] { fake_os().files[cache] = FakeFile{}; }, "",
         "Error, cached directory '" + narrow(cache) + "' was not made by this launcher; move it elsewhere or remove "
                                                       "it, then start the application again.\n"},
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
            for (const std::string& call : calls_starting("RemoveTree")) fprintf(stderr, "%s\n", call.c_str());
            for (const std::wstring& file : below_cache_folder()) fprintf(stderr, "left %s\n", narrow(file).c_str());
            fprintf(stderr, "moves %zu\n", calls_starting("SetFileInformationByHandle(rename)").size());
            fflush(stderr);
            _exit(3);
        });
    };
    Outcome outcome = run_captured([] { launcher_main(); });
    EXPECT_EQ(outcome.exit_code, 3);
    std::string removal = "RemoveTree " + narrow(cache) + ".new-";
    size_t at = outcome.err.find(removal);
    ASSERT_NE(at, std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("RemoveTree", at + 1), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("left C:\\Users\\u\\AppData\\Local\\cache\\other\n"), std::string::npos);
    EXPECT_EQ(outcome.err.find("left " + narrow(cache)), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("moves 0\n"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("RemoveTree " + narrow(cache) + "\n"), std::string::npos);

    // Just before the rename, the unpacking is done: the event removes nothing and the
    // directory goes into place.
    empty_disk();
    start();
    fake_os().during_move_directory = [] { fake_os().registered_console_handler(0); };
    EXPECT_EQ(launcher_main(), 5);
    EXPECT_EQ(calls_starting("RemoveTree").size(), 0u);
    EXPECT_EQ(below_cache_folder(), complete_cache);

    // Once the directory is in place, an event removes nothing.
    empty_disk();
    start();
    fake_os().during_child_wait = [] { fake_os().registered_console_handler(2); };
    EXPECT_EQ(launcher_main(), 5);
    EXPECT_EQ(calls_starting("RemoveTree").size(), 0u);
    EXPECT_EQ(below_cache_folder(), complete_cache);
}

TEST(CachedRun, TheDirectoryIsPrivateFromItsCreation) {
    empty_disk();
    start();
    launcher_main();
    std::string sibling = sibling_made();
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
        atexit([] { fprintf(stderr, "processes %d\n", fake_os().call_counts["LoadLibraryExW"]); });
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

TEST(CachedRun, ACopyTheApplicationStartsKeepsItsInheritedVariables) {
    empty_disk();
    start();
    launcher_main();
    start();
    fake_os().process_id = 5000;
    fake_os().processes[4242] = launcher;
    fake_os().environment[L"TARVOS_ONEFILE_PARENT"] = L"4242";
    fake_os().environment[L"TARVOS_ORIGINAL_ARGV0"] = L"first";
    EXPECT_EQ(launcher_main(), 5);
    EXPECT_EQ(last_run_code.main_module_path, cache + L"\\main.dll");
    EXPECT_EQ(last_run_code.environment[L"TARVOS_ONEFILE_PARENT"], L"4242");
    EXPECT_EQ(last_run_code.environment[L"TARVOS_ORIGINAL_ARGV0"], L"first");
    EXPECT_EQ(calls_starting("SetEnvironmentVariableW").size(), 0u);
    EXPECT_EQ(calls_starting("_wputenv").size(), 0u);
}

TEST(CachedRun, ALinkAtTheFinalNameStaysAndTheRunSaysSoBeforeUnpacking) {
    empty_disk();
    start();
    // A junction to a folder elsewhere, which holds files, as the file system shows it.
    fake_os().files[L"C:\\Users\\u\\AppData\\Local\\cache"].is_directory = true;
    fake_os().files[cache].is_directory = true;
    fake_os().files[cache].is_link = true;
    fake_os().files[L"C:\\elsewhere"].is_directory = true;
    fake_os().files[L"C:\\elsewhere\\keep.txt"].content = "mine";
    Outcome outcome = run_captured([] { launcher_main(); });
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.err, "Error, cached directory '" + narrow(cache) +
                               "' was not made by this launcher; move it elsewhere or remove it, then start the "
                               "application again.\n");
}

// Two applications whose specs name one directory (two tool.exe with {CACHE_DIR}\{NAME}): the
// second ends before unpacking, naming the first, whose directory and the settings it keeps
// there stay; the first goes on using it, and its own update replaces it.
TEST(CachedRun, AnotherApplicationsDirectoryAtTheSameNameStaysAndTheRunNamesIt) {
    const std::wstring spec = L"{CACHE_DIR}\\cache\\app";
    const std::wstring first = L"C:\\Downloads\\app.exe", second = L"C:\\Tools\\APP.EXE";
    empty_disk();
    start_cached_machine(spec, L"00000000000000aa", application, first);
    EXPECT_EQ(launcher_main(), 5);
    fake_os().files[cache + L"\\settings.ini"].content = "kept by the first";

    start_cached_machine(spec, L"00000000000000bb", application, second);
    Outcome outcome = run_captured([] { launcher_main(); });
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.err, "Error, cached directory '" + narrow(cache) + "' holds the application of '" +
                               narrow(first) + "'; give this one a directory of its own.\n");
    EXPECT_EQ(fake_os().files[cache + L"\\settings.ini"].content, "kept by the first");
    EXPECT_TRUE(calls_starting("CreateDirectoryW(private)").empty()) << "nothing unpacked";

    // The first again, then updated in place (its path in other letter case): its own.
    start_cached_machine(spec, L"00000000000000aa", application, first);
    EXPECT_EQ(launcher_main(), 5);
    start_cached_machine(spec, L"00000000000000cc", application, L"C:\\DOWNLOADS\\app.exe");
    EXPECT_EQ(launcher_main(), 5);
    EXPECT_EQ(renames().size(), 3u) << "placed, moved aside, placed again";
}

TEST(CachedRun, ACompleteDirectoryPlacedJustBeforeTheMoveAsideStays) {
    // Another start places a complete directory in the moment between our finding the damaged
    // one and moving it aside: the move re-reads it on its handle and leaves it.
    empty_disk();
    start();
    launcher_main();
    std::map<std::wstring, FakeFile> complete = fake_os().files;
    fake_os().files.erase(cache + L"\\lib\\b.dll");
    start();
    fake_os().before_open_for_deletion = [complete](const std::wstring& path) {
        if (path != cache) return;
        fake_os().before_open_for_deletion = nullptr;
        for (auto& file : complete) fake_os().files[file.first] = file.second;
    };
    EXPECT_EQ(launcher_main(), 5);
    EXPECT_EQ(renames(), (std::vector<std::string>{narrow(cache), narrow(cache)})) << "nothing moved aside";
    EXPECT_EQ(below_cache_folder(), complete_cache);
    EXPECT_EQ(fake_os().files[cache + L"\\lib\\b.dll"].content, "bbb");
    EXPECT_EQ(last_run_code.main_module_path, cache + L"\\main.dll");
}

TEST(CachedRun, WhoMayChangeTheDirectoryDecidesWhetherItIsUsed) {
    struct Case {
        const char* name;
        int privacy;
        const wchar_t* launcher_path;  // where the launcher file lies
        std::string err;               // "" for a run of the application
    } const cases[] = {
        {"private", OS_PRIVATE, L"C:\\Apps\\app.exe", ""},
        {"another owner", OS_NOT_OURS, L"C:\\Apps\\app.exe", "' is not owned by the current user.\n"},
        {"writable by others", OS_WRITABLE_BY_OTHERS, L"C:\\Apps\\app.exe", "' can be changed by other users.\n"},
        {"no access lists, launcher on the same volume", OS_NO_ACCESS_LISTS, L"C:\\Apps\\app.exe", ""},
        {"no access lists, launcher elsewhere", OS_NO_ACCESS_LISTS, L"D:\\app.exe",
         "' can be changed by other users.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        empty_disk();
        start();
        launcher_main();
        start();
        fake_os().module_file_name = c.launcher_path;
        fake_os().files[c.launcher_path] = FakeFile{};
        fake_os().directory_privacy[cache] = c.privacy;
        Outcome outcome = run_captured([] { exit(launcher_main()); });
        if (c.err.empty()) {
            EXPECT_EQ(outcome.exit_code, 5) << outcome.err;
            EXPECT_EQ(outcome.err, "");
        } else {
            EXPECT_EQ(outcome.exit_code, 2);
            EXPECT_EQ(outcome.err, "Error, cached directory '" + narrow(cache) + c.err);
        }
    }
}

TEST(CachedRun, AFolderAboveThatIsALinkIsRefused) {
    empty_disk();
    start();
    fake_os().files[L"C:\\Users\\u\\AppData\\Local\\cache"].is_directory = true;
    fake_os().files[L"C:\\Users\\u\\AppData\\Local\\cache"].is_link = true;
    Outcome outcome = run_captured([] {
        atexit([] { fprintf(stderr, "left %zu\n", below_cache_folder().size()); });
        exit(launcher_main());
    });
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.err, "Error, cached directory '" + narrow(cache) + "' is reached through a link.\nleft 0\n");
}

TEST(CachedRun, AFirstStartThatFailsRemovesItsSibling) {
    struct Case {
        const char* name;
        void (*arrange)();
    } const cases[] = {
        {"a file cannot be created", [] { fake_os().failing_call["CreateFileW"] = 2; }},
        {"the stamp cannot be written", [] { fake_os().failing_call["WriteFile"] = 3; }},
        {"a file in the way of the rename", [] { fake_os().files[cache] = FakeFile{}; }},
        {"the main module does not load", [] { fake_os().failing_call["LoadLibraryExW"] = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        empty_disk();
        start();
        c.arrange();
        Outcome outcome = run_captured([] {
            atexit([] {
                for (const std::wstring& file : below_cache_folder()) fprintf(stderr, "left %s\n", narrow(file).c_str());
            });
            exit(launcher_main());
        });
        EXPECT_EQ(outcome.exit_code, 2);
        EXPECT_EQ(outcome.err.find("left " + narrow(cache) + ".new-"), std::string::npos) << outcome.err;
    }
}

}  // namespace

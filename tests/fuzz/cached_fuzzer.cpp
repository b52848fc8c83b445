// Fuzz target: a cached start against the fake platform, the input choosing the world it meets:
// the clocks, what stands at the final name (nothing, a complete cache, a folder of the user's,
// a link, a file, a directory of another account's) and beside it (siblings of dead or live
// starts, marked or not, links), and the bytes of the stamp found there. Any way the launcher
// ends is an answer; a sanitizer report, a crash, or anything touched that no start made (a
// file outside the cache folder, the user's folder, what a link leads to, a foreign directory,
// an unmarked sibling) is a fault.
//
// Input: byte 0 what stands at the final name, byte 1 which siblings stand beside it (one bit
// each), bytes 2 to 17 the clocks at the start (system time and time since the system started,
// little-endian, relative to the stamp's own), the rest the stamp found at the final name (for
// a complete cache: written over its start, so that its magic and clocks are the input's).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "launcher/launch_sequence.h"
#include "payload/payload_reader.h"
#include "platform/fake/fake_os.h"
#include "tests/fuzz/launcher_endings.h"
#include "tests/unit/cached_machine.h"
#include "tests/unit/run_reset.h"

namespace {

const std::wstring folder = L"C:\\Users\\u\\AppData\\Local\\fz";
const std::wstring final_name = folder + L"\\app";
const std::wstring stamp_name = final_name + L"\\.tarvos-onefile-stamp";
const std::wstring elsewhere = L"C:\\elsewhere";
const std::vector<Entry> payload = {{L"main.dll", "MZ"}, {L"sub\\data.txt", "data"}};

void next_start() { start_cached_machine(L"{CACHE_DIR}\\fz\\app", L"00000000000000f1", payload); }

void put(const std::wstring& path, const std::string& content) {
    size_t cut = path.rfind(L'\\');
    fake_os().files[path.substr(0, cut)].is_directory = true;
    fake_os().files[path].content = content;
}

void directory(const std::wstring& path, bool link = false) {
    fake_os().files[path].is_directory = true;
    fake_os().files[path].is_link = link;
}

// What no start made, as arranged: path -> content ("/" for a directory). Each must be there
// after the run exactly as it was.
std::map<std::wstring, std::string> not_ours;
// Held by a live start for the length of the run.
const std::wstring live_sibling = final_name + L".new-LLLLLLLLLLL";

// Whether a stamp's first bytes are one of the marks a start leaves: a stamp of any version
// ("TVSTAMP" and a digit from 1), the mark of making, a spoiled stamp, or the zeros an earlier
// launcher spoiled with.
bool is_a_mark(const uint8_t* stamp, size_t size) {
    if (size < 8) return false;
    std::string magic((const char*)stamp, 8);
    return (magic.compare(0, 7, "TVSTAMP") == 0 && magic[7] >= '1' && magic[7] <= '9') || magic == "TVMAKING" ||
           magic == "TVSPOILT" || magic == std::string(8, '\0');
}

void arrange(const uint8_t* data, size_t size) {
    fake_os().files.clear();
    uint8_t at_final = size > 0 ? data[0] : 0;
    uint8_t beside = size > 1 ? data[1] : 0;
    const uint8_t* stamp = size > 18 ? data + 18 : nullptr;
    size_t stamp_size = size > 18 ? size - 18 : 0;

    // A complete cache of this payload, made by a first start, when the input asks for one.
    if (at_final % 8 == 1) {
        next_start();
        int code = 0;
        run_to_ending(launcher_main, &code);
        close_payload_reader();
        std::string& content = fake_os().files[stamp_name].content;
        for (size_t i = 0; i < stamp_size && i < content.size(); ++i) content[i] = (char)stamp[i];
    }
    next_start();
    directory(folder);
    put(elsewhere + L"\\keep.txt", "theirs");
    switch (at_final % 8) {
    case 2:  // a folder of the user's
        put(final_name + L"\\thesis.txt", "years");
        break;
    case 3:  // a link to a folder elsewhere
        directory(final_name, true);
        break;
    case 4:  // a file
        put(final_name, "a file");
        break;
    case 5:  // another account's directory with the input as its stamp
        put(stamp_name, std::string((const char*)stamp, stamp_size));
        put(final_name + L"\\main.dll", "MZ");
        fake_os().foreign_owned.insert(final_name);
        break;
    case 6:  // a directory of ours or not, as the input's stamp says
        put(stamp_name, std::string((const char*)stamp, stamp_size));
        put(final_name + L"\\main.dll", "M");
        break;
    default:
        break;
    }
    const wchar_t* suffixes[] = {L".new-AAAAAAAAAAA", L".old-BBBBBBBBBBB", L".new-CCCCCCCCCCC", L".old-DDDDDDDDDDD"};
    for (int i = 0; i < 4; ++i) {
        if ((beside & (1 << i)) == 0) continue;
        std::wstring sibling = final_name + suffixes[i];
        put(sibling + L"\\main.dll", "MZ");
        // Even bits: marked by the start that made it; odd: nobody's provably.
        if (i % 2 == 0) put(sibling + L"\\.tarvos-onefile-stamp", "TVMAKING");
    }
    if ((beside & 0x10) != 0) directory(final_name + L".old-EEEEEEEEEEE", true);
    if ((beside & 0x20) != 0) {
        put(live_sibling + L"\\.tarvos-onefile-stamp", "TVMAKING");
        os_open_directory_held(live_sibling.c_str(), true);
    }

    not_ours.clear();
    for (const auto& [path, file] : fake_os().files) {
        bool in_cache = path.compare(0, folder.size() + 1, folder + L"\\") == 0;
        bool ours = path == final_name || path.compare(0, final_name.size() + 1, final_name + L"\\") == 0;
        ours = ours && at_final % 8 != 2 && at_final % 8 != 3 && at_final % 8 != 4 && at_final % 8 != 5;
        for (const wchar_t* suffix : {L".new-AAAAAAAAAAA", L".new-CCCCCCCCCCC"}) {
            std::wstring sibling = final_name + suffix;
            if (path == sibling || path.compare(0, sibling.size() + 1, sibling + L"\\") == 0) ours = true;
        }
        if (!in_cache || !ours) not_ours[path] = file.is_directory ? "/" : file.content;
    }
    // A directory of the input's stamp is a start's only when it carries a mark: then it may go.
    if (at_final % 8 == 6 && is_a_mark(stamp, stamp_size)) {
        for (auto it = not_ours.begin(); it != not_ours.end();) {
            bool below = it->first == final_name || it->first.compare(0, final_name.size() + 1, final_name + L"\\") == 0;
            it = below ? not_ours.erase(it) : std::next(it);
        }
    }
    if (size >= 18) {
        int64_t time_step = 0;
        uint64_t uptime = 0;
        memcpy(&time_step, data + 2, 8);
        memcpy(&uptime, data + 10, 8);
        fake_os().system_time += time_step % (1LL << 50);
        fake_os().tick_count = uptime;
    }
}

void check_not_ours_untouched(void) {
    for (const auto& [path, content] : not_ours) {
        auto found = fake_os().files.find(path);
        bool whole = found != fake_os().files.end() &&
                     (content == "/" ? found->second.is_directory : found->second.content == content);
        if (!whole) {
            fprintf(stderr, "touched what no start made: %s\n", narrow(path).c_str());
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    arrange(data, size);
    int exit_code = 0;
    if (run_to_ending(launcher_main, &exit_code) == LauncherEnding::returned) fake_run_background_work();
    close_payload_reader();
    check_not_ours_untouched();
    reset_launcher_state();
    return 0;
}

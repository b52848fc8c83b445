// Fuzz target: the launcher's whole parent run against the fake platform, the input being the
// payload block its executable carries. Any way the launcher ends is an answer (a failure
// message and exit code 2, or the silent abort of a fixed limit); a sanitizer report, a crash,
// a hang, a leak or an extraction directory left behind is a fault.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <string>

#include "launcher/launch_sequence.h"
#include "launcher/run_state.h"
#include "payload/payload_reader.h"
#include "platform/fake/fake_os.h"
#include "tests/fuzz/launcher_endings.h"
#include "tests/fuzz/payload_mutator.h"
#include "tests/unit/run_reset.h"
#include "tests/unit/launcher_machine.h"

namespace {

// What the fake file system takes from one input: a payload may declare terabytes in
// millions of files, and every byte the fake accepts stays in memory until the run is over.
constexpr uint64_t kCreationLimit = 1000;
constexpr uint64_t kWriteLimit = 1u << 20;

// The launcher at C:\Apps\app.exe started as "app", temporary directory C:\T, its payload
// block the fuzzer's own buffer, whose exact end AddressSanitizer watches.
void arrange_machine(const uint8_t* data, size_t size) {
    FakeOs& os = fake_os();
    arrange_launcher_machine({L"app"});
    os.has_payload_block = true;
    os.payload_block_bytes = data;
    os.payload_block_bytes_size = size;
    os.creation_limit = kCreationLimit;
    os.write_limit = kWriteLimit;
}

// After a run that returned, the parent has removed everything it extracted.
void check_nothing_left_behind() {
    std::wstring root = std::wstring(extraction_directory);
    for (const auto& [path, file] : fake_os().files) {
        if (path == root || path.compare(0, root.size() + 1, root + L"\\") == 0) {
            fprintf(stderr, "left behind after the run: %s\n", narrow(path).c_str());
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    arrange_machine(data, size);
    int exit_code = 0;
    if (run_to_ending(launcher_main, &exit_code) == LauncherEnding::returned) {
        check_nothing_left_behind();
    }
    // An ending in the middle of the payload leaves the decoder and its window open.
    close_payload_reader();
    reset_launcher_state();
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    return mutate_payload_block(data, size, max_size, seed);
}

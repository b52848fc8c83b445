// Fuzz target: what the packer's list command reads, the input being the whole file: an
// executable carrying a payload block, or a block file. A refusal is the answer to almost any
// input; a sanitizer report, a crash, a hang, any other exception or a listing line that is
// not one line of valid UTF-8 is a fault.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "pack/error.h"
#include "pack/list_entries.h"
#include "pack/text.h"
#include "tests/fuzz/payload_mutator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        pack::list_entries(pack::ByteView{data, size}, "input",
                           [](uint64_t, const std::string& name, const std::string&) {
                               if (name.empty() || name.find('\n') != std::string::npos ||
                                   !pack::decode_utf8(name)) {
                                   fprintf(stderr, "list would print a bad line for a name of %zu bytes\n",
                                           name.size());
                                   abort();
                               }
                           });
    } catch (const pack::PackError&) {
        // The file refused, with its one-line reason: the expected answer.
    }
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    return mutate_payload_block(data, size, max_size, seed);
}

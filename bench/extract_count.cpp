// The extraction loop built natively, for counting its instructions (callgrind): the
// launcher's loop (its payload reader and extraction sources, as the stub compiles them) or
// the floor's (floor_extract_loop.h), over a payload block read into memory, with file and
// folder calls that do nothing. What is left is decoding and each loop's own work: the
// difference between the two counts is what the launcher's loop adds to the least an
// extractor must do.
//
//   extract_count launcher|floor BLOCK
//
// Prints one line: entries=N bytes=N. Not a Windows program: wchar_t has 32 bits here, which
// changes no call and no count of units.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench/floor_extract_loop.h"
#include "launcher/failure.h"
#include "launcher/run_state.h"
#include "paths/bounded_text.h"
#include "paths/spec_expansion.h"
#include "payload/extraction.h"
#include "payload/payload_block.h"
#include "payload/payload_reader.h"
#include "platform/os.h"

// ---- what the loop reaches outside the payload sources: failures end the program, the
// profile folder is a fixed text, files and folders do nothing --------------------------------

[[noreturn]] static void die(const char* what) {
    fprintf(stderr, "extract_count: %s\n", what);
    exit(2);
}

void fail_abort(void) { die("abort (a bounded copy overflowed)"); }
void fail_decode(void) { die("couldn't decode attached data"); }
void fail_out_of_memory(void) { die("couldn't allocate memory"); }
void fail_unpack(void) { die("couldn't unpack"); }
void fail_open_for_writing(const wchar_t*) { die("couldn't open for writing"); }
void fail_expand_spec(const wchar_t*) { die("couldn't expand a spec"); }

bool expand_spec(wchar_t* destination, const wchar_t*, size_t capacity) {
    copy_wide_bounded(destination, L"C:\\users\\bench", capacity);
    return true;
}

static int null_file;
os_handle os_create_file_for_writing(const wchar_t*) { return &null_file; }
bool os_write_file(os_handle, const void*, uint32_t) { return true; }
void os_close_handle(os_handle) {}
bool os_create_directory(const wchar_t*) { return true; }
uint32_t os_last_error(void) { return 0; }
bool os_payload_block(const uint8_t**, uint64_t*) { return false; }

namespace {

struct null_files {
    bool make_directory(const wchar_t*) { return true; }
    void* create(const wchar_t*) { return &null_file; }
    bool write(void*, const void*, size_t) { return true; }
    void close(void*) {}
    [[noreturn]] void fail(const char* what) { die(what); }
};

const wchar_t TOP[] = L"C:\\users\\bench\\AppData\\Local\\Temp\\onefile_1234_abcdefghijk";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) die("usage: extract_count launcher|floor BLOCK");
    FILE* file = fopen(argv[2], "rb");
    if (file == nullptr) die("cannot open the block");
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    uint8_t* block = (uint8_t*)malloc((size_t)size);
    if (block == nullptr || fread(block, 1, (size_t)size, file) != (size_t)size) {
        die("cannot read the block");
    }
    fclose(file);
    if (size < 3 || memcmp(block, "QVZ", 3) != 0) die("not a payload block");

    unsigned entries = 0;
    if (strcmp(argv[1], "launcher") == 0) {
        payload_block = block;
        payload_block_size = (uint64_t)size;
        copy_wide_bounded(extraction_directory, TOP, PATH_CAPACITY);
        open_payload_reader();
        while (read_entry_name()) {
            build_entry_path();
            write_entry_file();
            ++entries;
        }
        close_payload_reader();
    } else if (strcmp(argv[1], "floor") == 0) {
        static wchar_t path[floor_loop::PATH_UNITS];
        size_t top = wcslen(TOP);
        wmemcpy(path, TOP, top);
        path[top++] = L'\\';
        null_files files;
        entries = floor_loop::extract_payload(block + 3, (size_t)size - 3, path, top, files)
                      .entries;
    } else {
        die("usage: extract_count launcher|floor BLOCK");
    }
    printf("entries=%u bytes=%ld\n", entries, size);
    return 0;
}

/* The floor of a default run on Linux: the least a launcher must do to start an application
 * packed into one file. It maps a payload block, decodes it with zstd into a fresh mkdtemp
 * directory (each folder made once, each file written as it comes), loads the first entry with
 * dlopen and calls run_code, then removes the directory. No reaper, no checks of what it opens,
 * no mark: what our launcher does beyond this is its overhead.
 *
 * Usage: floor_unpack BLOCK [ARGS...]   (BLOCK: the packer's block, "QVZ" + one zstd frame)
 *        floor_unpack --program BLOCK [ARGS...]  the first entry is a program: started, waited for
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

static ZSTD_DCtx* decoder;
static ZSTD_inBuffer input;
static unsigned char window[131072];
static size_t window_fill, window_at;

static void take(void* out, size_t count) {
    unsigned char* to = out;
    while (count > 0) {
        if (window_at == window_fill) {
            ZSTD_outBuffer output = {window, sizeof window, 0};
            if (ZSTD_isError(ZSTD_decompressStream(decoder, &output, &input)) || output.pos == 0) exit(120);
            window_fill = output.pos;
            window_at = 0;
        }
        size_t k = window_fill - window_at < count ? window_fill - window_at : count;
        memcpy(to, window + window_at, k);
        window_at += k;
        to += k;
        count -= k;
    }
}

static int remove_one(const char* path, const struct stat* s, int flag, struct FTW* f) { return remove(path); }

int main(int argc, char** argv) {
    int program = argc > 1 && strcmp(argv[1], "--program") == 0;
    if (program) { ++argv; --argc; }
    int block = open(argv[1], O_RDONLY);
    struct stat status;
    fstat(block, &status);
    const unsigned char* bytes = mmap(NULL, (size_t)status.st_size, PROT_READ, MAP_PRIVATE, block, 0);
    decoder = ZSTD_createDCtx();
    input.src = bytes + 3;
    input.size = (size_t)status.st_size - 3;
    char directory[4096];
    snprintf(directory, sizeof directory, "%s/floor_XXXXXX", getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    if (mkdtemp(directory) == NULL) return 121;
    char first[8192] = "", path[8192], last_folder[8192] = "";
    static unsigned char chunk[32768];
    for (;;) {
        char name[4096];
        size_t n = 0;
        for (;;) {
            unsigned char unit[2];
            take(unit, 2);
            unsigned code = unit[0] | unit[1] << 8;
            if (code == 0) break;
            if (code >= 0xD800 && code < 0xDC00) {
                take(unit, 2);
                code = 0x10000 + ((code - 0xD800) << 10) + ((unit[0] | unit[1] << 8) - 0xDC00);
            }
            if (code == '\\') code = '/';
            if (code < 0x80) {
                name[n++] = (char)code;
            } else if (code < 0x800) {
                name[n++] = (char)(0xC0 | code >> 6);
                name[n++] = (char)(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                name[n++] = (char)(0xE0 | code >> 12);
                name[n++] = (char)(0x80 | (code >> 6 & 0x3F));
                name[n++] = (char)(0x80 | (code & 0x3F));
            } else {
                name[n++] = (char)(0xF0 | code >> 18);
                name[n++] = (char)(0x80 | (code >> 12 & 0x3F));
                name[n++] = (char)(0x80 | (code >> 6 & 0x3F));
                name[n++] = (char)(0x80 | (code & 0x3F));
            }
        }
        name[n] = 0;
        if (n == 0) break;
        unsigned char size_bytes[8];
        take(size_bytes, 8);
        uint64_t size = 0;
        for (int i = 7; i >= 0; --i) size = size << 8 | size_bytes[i];
        snprintf(path, sizeof path, "%s/%s", directory, name);
        char* slash = strrchr(path, '/');
        *slash = 0;
        if (strcmp(path, last_folder) != 0) {
            for (char* p = path + strlen(directory) + 1; *p; ++p) {
                if (*p == '/') { *p = 0; mkdir(path, 0700); *p = '/'; }
            }
            mkdir(path, 0700);
            strcpy(last_folder, path);
        }
        *slash = '/';
        if (first[0] == 0) strcpy(first, path);
        int file = open(path, O_WRONLY | O_CREAT | O_EXCL, 0700);
        while (size > 0) {
            size_t k = size < sizeof chunk ? (size_t)size : sizeof chunk;
            take(chunk, k);
            if (write(file, chunk, k) != (ssize_t)k) return 122;
            size -= k;
        }
        close(file);
    }
    int code;
    if (program) {
        pid_t child = fork();
        if (child == 0) {
            argv[1] = first;
            execv(first, argv + 1);
            _exit(127);
        }
        int wait_status;
        waitpid(child, &wait_status, 0);
        code = WEXITSTATUS(wait_status);
    } else {
        void* module = dlopen(first, RTLD_NOW | RTLD_GLOBAL);
        if (module == NULL) return 123;
        int (*run_code)(int, char**, const char*) = (int (*)(int, char**, const char*))dlsym(module, "run_code");
        code = run_code(argc - 1, argv + 1, first);
    }
    nftw(directory, remove_one, 64, FTW_DEPTH | FTW_PHYS);
    return code;
}

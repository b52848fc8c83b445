#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "pack/app_folder.h"
#include "pack/block_writer.h"
#include "pack/check/app_check.h"
#include "pack/commands.h"
#include "pack/error.h"
#include "pack/options.h"
#include "pack/output_file.h"
#include "pack/progress.h"
#include "pack/summary.h"

namespace pack {

namespace {

constexpr size_t kReadSize = 1 << 20;

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Packs one file. Its size is taken from the open file, so what the stream declares is what
// it holds; a file that changes size while it is read is refused rather than packed torn.
// Returns the size packed.
uint64_t pack_file(const AppFile& file, BlockWriter& writer, std::vector<uint8_t>& buffer, Progress& progress) {
    // O_NONBLOCK: were the file swapped for a fifo since the scan, opening it must not hang.
    FileHandle fd(open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) fail_errno(file.path, "cannot read", errno);
    struct stat st;
    if (fstat(fd.get(), &st) != 0) fail_errno(file.path, "cannot inspect", errno);
    if (!S_ISREG(st.st_mode)) fail(file.path, "is no longer a regular file");
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    uint64_t left = size;
    writer.begin_file(file.name, left);
    while (left > 0) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        ssize_t n = read(fd.get(), buffer.data(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_errno(file.path, "cannot read", errno);
        }
        if (n == 0) fail(file.path, "file shrank while being packed");
        writer.content(buffer.data(), static_cast<size_t>(n));
        progress.add_bytes(static_cast<uint64_t>(n));
        left -= static_cast<uint64_t>(n);
    }
    ssize_t extra;
    do {
        extra = read(fd.get(), buffer.data(), 1);
    } while (extra < 0 && errno == EINTR);
    if (extra < 0) fail_errno(file.path, "cannot read", errno);
    if (extra > 0) fail(file.path, "file grew while being packed");
    progress.file_done();
    return size;
}

}  // namespace

CompressionOptions compression_options(const std::string* level, const std::string* threads) {
    CompressionOptions options;
    options.level = level ? parse_int_option("--level", *level, kMinLevel, kMaxLevel) : kDefaultLevel;
    int max_threads = max_thread_count();
    if (max_threads < 1) throw PackError("the linked zstd library was built without multithreading");
    options.threads = threads ? parse_int_option("--threads", *threads, 1, max_threads)
                              : std::min(default_thread_count(), max_threads);
    return options;
}

PayloadStats write_app_block(const std::vector<AppFile>& files, const CompressionOptions& options, bool quiet,
                             ByteSink& out) {
    uint64_t total = 0;
    for (const AppFile& file : files) total += file.size;
    Progress progress(!quiet && isatty(2), files.size(), total);
    BlockWriter writer(out, options);
    std::vector<uint8_t> buffer(kReadSize);
    PayloadStats stats;
    for (const AppFile& file : files) {
        stats.original_bytes += pack_file(file, writer, buffer, progress);
        ++stats.files;
    }
    stats.block_bytes = writer.finish();
    progress.finish();
    return stats;
}

int run_block(const std::vector<std::string>& args) {
    std::string main_module, output, level_text, threads_text;
    bool has_main = false, has_output = false, has_level = false, has_threads = false, strict = false, quiet = false;
    OptionParser parser("block");
    parser.value("--main", &main_module, &has_main);
    parser.value("--output", &output, &has_output);
    parser.value("--level", &level_text, &has_level);
    parser.value("--threads", &threads_text, &has_threads);
    parser.flag("--strict", &strict);
    parser.flag("--quiet", &quiet);
    std::vector<std::string> positional = parser.parse(args);
    if (positional.empty()) throw UsageError("block: missing APP_DIR");
    if (positional.size() > 1) throw UsageError("block: unexpected argument '" + printable(positional[1]) + "'");
    if (!has_main) throw UsageError("block: missing --main REL");
    if (!has_output) throw UsageError("block: missing --output BLOCK");

    CompressionOptions options =
        compression_options(has_level ? &level_text : nullptr, has_threads ? &threads_text : nullptr);

    std::vector<AppFile> files = scan_app_folder(positional[0], main_module);
    leave_out_output(files, output);
    check_application(files, strict);
    OutputFile out(output);
    PayloadStats stats = write_app_block(files, options, quiet, out);
    out.commit();
    if (!quiet) print_summary(summary_text(output, stats.block_bytes, stats));
    return 0;
}

}  // namespace pack

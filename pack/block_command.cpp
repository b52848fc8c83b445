/*
 * Implements the block command: it parses the options, scans the application folder, checks the
 * application for the chosen target and packs its files into one payload block written to the
 * output file. run_block sets the order: usage checks, then compression_options, then
 * scan_app_folder and the target's checks, then write_app_block, which feeds each file through
 * pack_file into a BlockWriter. The target decides one NameRules value, which goes both to the
 * scan and to the writer, so begin_file checks names by the same rules the scan used.
 */
#include <algorithm>
#include <vector>

#include "pack/app_folder.h"
#include "pack/block_writer.h"
#include "pack/check/app_check.h"
#include "pack/commands.h"
#include "pack/earlier_output.h"
#include "pack/elf/linux_check.h"
#include "pack/error.h"
#include "pack/exe/target.h"
#include "pack/options.h"
#include "pack/os/os.h"
#include "pack/output_file.h"
#include "pack/progress.h"
#include "pack/summary.h"

namespace pack {

namespace {

// Bytes read per call; one buffer of this size is reused for every file of the block.
constexpr size_t kReadSize = 1 << 20;

// Packs one file. Its size is taken from the open file, so what the stream declares is what
// it holds; a file that changes size while it is read is refused rather than packed torn.
// Returns the size packed.
uint64_t pack_file(const AppFile& file, BlockWriter& writer, std::vector<uint8_t>& buffer, Progress& progress) {
    // Opening never waits, were the file swapped for a fifo since the scan.
    os::ScopedFile handle;
    if (int e = os::open_for_reading(file.path, handle.out())) fail_errno(file.path, "cannot read", e);
    // The size comes from the opened handle, not from the path or the scan, so a file replaced or
    // resized since the scan is judged as it is now.
    os::FileInfo info;
    if (int e = os::file_info(handle.get(), &info)) fail_errno(file.path, "cannot inspect", e);
    if (info.kind != os::Kind::kRegular) fail(file.path, "is no longer a regular file");
    const uint64_t size = info.size;
    // The header with the size goes out before any content; BlockWriter refuses content beyond
    // SIZE, and a next file before SIZE bytes have arrived.
    writer.begin_file(file.name, size);
    for (uint64_t at = 0; at < size;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(size - at, buffer.size()));
        size_t got = 0;
        if (int e = os::read_at(handle.get(), at, buffer.data(), want, &got)) fail_errno(file.path, "cannot read", e);
        // A read of zero bytes before SIZE means end of file: a 10-byte file cut to 4 bytes reads
        // 4, then 0 at offset 4.
        if (got == 0) fail(file.path, "file shrank while being packed");
        writer.content(buffer.data(), got);
        progress.add_bytes(got);
        at += got;
    }
    // One more byte is asked for at offset SIZE. Any byte there means the file grew after its size
    // was taken, and the growth would otherwise be cut off without a word.
    size_t extra = 0;
    if (int e = os::read_at(handle.get(), size, buffer.data(), 1, &extra)) fail_errno(file.path, "cannot read", e);
    if (extra > 0) fail(file.path, "file grew while being packed");
    progress.file_done();
    return size;
}

}  // namespace

CompressionOptions compression_options(const std::string* level, const std::string* threads) {
    CompressionOptions options;
    options.level = level ? parse_int_option("--level", *level, kMinLevel, kMaxLevel) : kDefaultLevel;
    int max_threads = max_thread_count();
    // A library without workers is refused, because BlockWriter always sets at least one worker.
    if (max_threads < 1) throw PackError("the linked zstd library was built without multithreading");
    options.threads = threads ? parse_int_option("--threads", *threads, 1, max_threads)
                              : std::min(default_thread_count(), max_threads);
    return options;
}

PayloadStats write_app_block(const std::vector<AppFile>& files, const CompressionOptions& options, bool quiet,
                             ByteSink& out, NameRules name_rules) {
    uint64_t total = 0;
    // The scan's sizes only set the progress total; the stats count the bytes pack_file actually
    // read.
    for (const AppFile& file : files) total += file.size;
    Progress progress(!quiet && os::standard_error_is_terminal(), files.size(), total);
    BlockWriter writer(out, options, name_rules);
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
    // The target chooses the name rules and the checks: a block for embed --target linux-x86_64
    // holds a Linux application.
    exe::TargetOption target;
    target.declare(parser);
    std::vector<std::string> positional = parser.parse(args);
    if (positional.empty()) throw UsageError("block: missing APP_DIR");
    if (positional.size() > 1) throw UsageError("block: unexpected argument '" + printable(positional[1]) + "'");
    if (!has_main) throw UsageError("block: missing --main REL");
    if (!has_output) throw UsageError("block: missing --output BLOCK");
    check_output_name(output);

    // Options are parsed before the folder is scanned, so a bad --level or --threads fails before
    // the application is touched.
    CompressionOptions options =
        compression_options(has_level ? &level_text : nullptr, has_threads ? &threads_text : nullptr);

    const bool for_linux = target.target() == exe::Target::kLinuxX86_64;
    std::vector<AppFile> files =
        scan_app_folder(positional[0], main_module, for_linux ? NameRules::kLinux : NameRules::kWindows);
    leave_out_earlier_output(files, output);
    if (for_linux) {
        elf::check_linux_application(files, strict);
    } else {
        check_application(files, strict);
    }
    OutputFile out(output);
    PayloadStats stats =
        write_app_block(files, options, quiet, out, for_linux ? NameRules::kLinux : NameRules::kWindows);
    // commit is reached only after the whole block was written; a throw while packing leaves it
    // uncalled.
    out.commit();
    if (!quiet) print_summary(summary_text(output, stats.block_bytes, stats));
    return 0;
}

}  // namespace pack

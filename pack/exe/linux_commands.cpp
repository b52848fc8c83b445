/*
 * Carries out build and embed for the Linux target; refuse_for_linux turns away the options this
 * target does not take before anything is read. build_linux checks the output name, loads the stub
 * and checks the application folder before any compression, then opens the output, writes the
 * compressed block into a temporary file and wraps it in the stub. embed_linux wraps an existing
 * block file the same way; reading that block as a payload only refines the extract-dir setting
 * and the summary, and its failure never stops the embed.
 */
#include "pack/exe/linux_commands.h"

#include "pack/check/app_check.h"
#include "pack/commands.h"
#include "pack/earlier_output.h"
#include "pack/elf/linux_check.h"
#include "pack/elf/linux_stub.h"
#include "pack/error.h"
#include "pack/exe/temporary_block.h"
#include "pack/mapped_file.h"
#include "pack/os/os.h"
#include "pack/output_file.h"
#include "pack/summary.h"

namespace pack::exe {

namespace {

// Appended to the option's name, giving for instance "--icon applies to Windows executables only;
// leave it out with --target linux-x86_64".
constexpr const char* kLinuxOption = " applies to Windows executables only; leave it out with --target linux-x86_64";

// A Linux executable's name needs no extension. Only a packer running on Windows checks the
// name, by the rules of the file system it writes to.
void check_linux_output_name(const std::string& output) {
    // On any other host the name is not checked at all.
    if (os::path_style() == PathStyle::windows) check_output_name(output);
}

}  // namespace

void refuse_for_linux(const ExeOptions& exe_options, const ExtractDirSetting& extract_dir,
                      const sign::SignOptions* sign_options, bool icon_given) {
    // The checks run in this order, so with both --icon and --console given the error names
    // --icon.
    if (icon_given) throw UsageError(std::string("--icon") + kLinuxOption);
    std::string option = exe_options.windows_option_given();
    if (!option.empty()) throw UsageError(option + kLinuxOption);
    if (extract_dir.failure_dialog_given()) throw UsageError(std::string("--failure-dialog") + kLinuxOption);
    // SIGN_OPTIONS is null for embed; when both signing options are set the message names
    // --sign-command.
    if (sign_options && (sign_options->signs() || sign_options->requires_signed())) {
        throw UsageError(std::string(sign_options->signs() ? "--sign-command" : "--require-signed") +
                         ": signatures are Authenticode signatures of Windows programs, which a Linux executable "
                         "does not carry; leave it out with --target linux-x86_64");
    }
    if (extract_dir.allow_shared_given()) {
        throw UsageError("--allow-shared-extract-dir: the Linux launcher unpacks only below {TEMP}, {HOME}, {CACHE_DIR} "
                         "or {PROGRAM_DIR}; leave it out with --target linux-x86_64");
    }
}

int build_linux(const std::string& app_dir, const std::string& main_module, const std::string& output,
                const CompressionOptions& options, bool strict, bool quiet, ExtractDirSetting& extract_dir) {
    check_linux_output_name(output);
    extract_dir.check(output, true);
    // Stub and checks before the compression, which can take minutes.
    elf::LinuxStub stub = elf::load_linux_stub();
    // The same NameRules::kLinux goes to write_app_block below and to the payload readers in
    // embed_linux.
    std::vector<AppFile> files = scan_app_folder(app_dir, main_module, NameRules::kLinux);
    leave_out_earlier_output(files, output);
    elf::LinuxMainModule main = elf::check_linux_application(files, strict);
    // Whether the checked main module is a program decides what the extract-dir setting records.
    extract_dir.set_main_is_program(main.program);

    // The output first: a folder we cannot write in is found before minutes of compression.
    OutputFile out(output);
    BlockFile block(create_temporary_block(output), output + " (temporary block)");
    // The sink writes the compressed block through the temporary file's handle, and must be
    // flushed before write_linux_executable reads the block back at offsets.
    TemporaryBlockSink sink(block.file(), output);
    PayloadStats stats = write_app_block(files, options, quiet, sink, NameRules::kLinux);
    sink.flush();
    elf::LinuxLayout layout = elf::write_linux_executable(stub, block, out, extract_dir.section(block, output));
    out.commit(true);
    if (!quiet) print_summary(summary_text(output, layout.file_size, stats));
    return 0;
}

int embed_linux(const std::string& block_path, const std::string& output, bool quiet, ExtractDirSetting& extract_dir) {
    check_linux_output_name(output);
    extract_dir.check(output, true);
    elf::LinuxStub stub = elf::load_linux_stub();
    BlockFile block(block_path);
    // A block that is no payload goes in all the same, and its launcher reports it: only a
    // readable program entry changes how the launcher starts.
    try {
        // Mapped apart from BLOCK, which keeps its own handle; a PackError from mapping the block
        // or reading its first entry skips set_main_is_program altogether.
        MappedFile mapped(block_path);
        std::vector<uint8_t> first = first_payload_entry(mapped.bytes(), block_path, NameRules::kLinux);
        elf::LinuxMainModule main;
        bool runnable = elf::linux_main_module_problem(ByteView{first.data(), first.size()}, &main).empty();
        // A first entry the Linux check finds a problem with counts as no program, whatever
        // main.program holds.
        extract_dir.set_main_is_program(runnable && main.program);
    } catch (const PackError&) {
    }
    OutputFile out(output);
    elf::LinuxLayout layout = elf::write_linux_executable(stub, block, out, extract_dir.section(block, output));
    out.commit(true);
    if (!quiet) {
        std::string text;
        // The output is committed already, so a block that cannot be read as a payload changes
        // only the summary: it reports the file and payload sizes with the error text instead of
        // payload statistics.
        try {
            MappedFile mapped(block_path);
            text = summary_text(output, layout.file_size, payload_stats(mapped.bytes(), block_path, NameRules::kLinux));
        } catch (const PackError& e) {
            text = unreadable_summary_text(output, layout.file_size, layout.payload_size, e.what());
        }
        print_summary(text);
    }
    return 0;
}

}  // namespace pack::exe

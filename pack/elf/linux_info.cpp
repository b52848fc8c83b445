/*
 * Builds the `info` lines for a packed Linux executable. It finds the payload block and settings
 * through linux_payload, then reads the stored settings or falls back to the built-in extract dir
 * spec. It decodes the whole payload stream to count its entries and to find the highest glibc
 * version any ELF entry needs, and sets that beside the version the executable's own ELF file
 * needs.
 */
#include "pack/elf/linux_info.h"

#include "pack/elf/elf_file.h"
#include "pack/elf/linux_check.h"
#include "pack/elf/linux_output.h"
#include "pack/error.h"
#include "pack/exe/exe_info.h"
#include "pack/exe/extract_dir_setting.h"
#include "pack/exe/target.h"
#include "pack/extract_dir_spec.h"
#include "pack/text.h"

namespace pack::elf {

namespace {

constexpr const char* kNoGlibcVersions = "no glibc symbol versions";

// The highest glibc version the ELF files of the payload need, and the first that needs it.
std::string application_needs(ByteView block, const std::string& what, uint64_t* entries) {
    // read_payload calls the first callback when each entry starts and the second with that
    // entry's bytes. finish therefore handles the previous entry when the next one begins, and
    // once more after the stream ends.
    std::string highest, needed_by, name;
    std::vector<uint8_t> content;
    bool elf = false, pending = false;
    auto finish = [&] {
        if (!pending || !elf) return;
        ElfFile file = read_elf_file(ByteView{content.data(), content.size()}, false);
        // Only a file read as kElf adds a version; a damaged entry counts as needing none.
        std::string version = file.status == ElfFile::kElf ? glibc_needed(file) : "";
        // The test is strictly greater, so on a tie the earlier entry stays as the one shown.
        if (!version.empty() && (highest.empty() || compare_glibc_versions(version, highest) > 0)) {
            highest = version;
            needed_by = name;
        }
    };
    read_payload(
        frame_of_block(block, what), what,
        [&](const PayloadEntry& entry) {
            finish();
            // Every entry is counted, ELF or not.
            ++*entries;
            pending = true;
            elf = true;
            // Stored names are UTF-16; they are decoded and shown as UTF-8.
            name = encode_utf8(*decode_utf16(entry.name));
            content.clear();
        },
        [&](const uint8_t* data, size_t size) {
            if (!elf) return;
            content.insert(content.end(), data, data + size);
            // The test waits for at least four bytes. Once they are there and do not start with
            // the ELF identification, the entry stops being buffered and its memory is freed.
            if (!starts_as_elf(ByteView{content.data(), content.size()}) && content.size() >= 4) {
                elf = false;
                content.clear();
                content.shrink_to_fit();
            }
        },
        NameRules::kLinux);
    finish();
    // Names are shown as stored, with their backslashes: the payload's own separator.
    return highest.empty() ? kNoGlibcVersions : highest + " (" + printable(needed_by, PathStyle::windows) + ")";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> describe_linux_executable(ByteView bytes, const std::string& what) {
    LinuxPayload payload = linux_payload(bytes, what);
    ElfFile own = read_elf_file(bytes, false);
    exe::StoredSettings settings;
    if (payload.settings.size != 0) {
        settings = exe::stored_settings(payload.settings.data, payload.settings.size, what);
    } else {
        // Without stored settings, the executable uses the built-in extract dir spec.
        settings.spec = kBuiltInExtractDirSpec;
    }
    uint64_t entries = 0;
    std::string application = application_needs(payload.block, what, &entries);
    std::string stub = glibc_needed(own);

    std::vector<std::pair<std::string, std::string>> lines;
    lines.emplace_back("target", exe::kLinuxTargetName);
    lines.emplace_back("main module", settings.program ? "a program, started as it is"
                                                       : "a shared library, loaded and entered at run_code");
    lines.emplace_back("stub needs", stub.empty() ? kNoGlibcVersions : stub);
    lines.emplace_back("application needs", application);
    lines.emplace_back("payload", std::to_string(payload.block.size) + " bytes");
    lines.emplace_back("entries", std::to_string(entries));
    lines.emplace_back("extract dir", exe::extract_dir_text(settings, what));
    if (settings.start_in_app) lines.emplace_back("start in", "the application's folder");
    return lines;
}

}  // namespace pack::elf

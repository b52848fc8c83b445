#include "pack/exe/exe_info.h"

#include "pack/check/app_check.h"
#include "pack/error.h"
#include "pack/exe/extract_dir_setting.h"
#include "pack/exe/icon_file.h"
#include "pack/exe/manifest.h"
#include "pack/exe/pe_format.h"
#include "pack/exe/pe_reader.h"
#include "pack/exe/resource_reader.h"
#include "pack/exe/resource_section.h"
#include "pack/exe/version_reader.h"
#include "pack/exe/xml_check.h"
#include "pack/extract_dir_spec.h"
#include "pack/locate_block.h"
#include "pack/sign/authenticode.h"

namespace pack::exe {

namespace {

// The string table's keys as info shows them: the names of the options that set them.
constexpr std::pair<const char*, const char*> kVersionKeys[] = {
    {"CompanyName", "company"},           {"ProductName", "product"},
    {"FileDescription", "description"},   {"LegalCopyright", "copyright"},
    {"InternalName", "internal name"},    {"OriginalFilename", "original filename"},
};

std::string subsystem_name(uint32_t subsystem) {
    if (subsystem == pe::kSubsystemWindowsGui) return "GUI";
    if (subsystem == pe::kSubsystemWindowsConsole) return "console";
    return "other (" + std::to_string(subsystem) + ")";
}

std::string execution_level(const PeFile& file, const std::vector<FoundResource>& resources) {
    const FoundResource* manifest = first_resource(resources, kRtManifest);
    if (!manifest) return "none (no manifest)";
    std::string text(reinterpret_cast<const char*>(manifest->data.data), manifest->data.size);
    XmlCheck check = check_xml(text);
    if (!check.problem.empty()) fail(file.what(), "manifest is not well-formed XML: " + check.problem);
    std::string level = execution_level_of(text);
    return level.empty() ? "none (the manifest asks for none)" : printable(level);
}

// The manifest's activeCodePage, or "" when it names none (the process then has the system's
// ANSI code page). execution_level has checked the manifest already.
std::string active_code_page(const std::vector<FoundResource>& resources) {
    const FoundResource* manifest = first_resource(resources, kRtManifest);
    if (!manifest) return {};
    return active_code_page_of(std::string(reinterpret_cast<const char*>(manifest->data.data), manifest->data.size));
}

// "16x16 32x32 ..." from GROUP, the first icon group, in its order.
std::string icon_sizes(const PeFile& file, const FoundResource* group) {
    if (!group) return "none";
    auto sizes = group_icon_sizes(group->data.data, group->data.size);
    if (!sizes) fail(file.what(), "icon group resource is damaged");
    std::string text;
    for (const auto& [width, height] : *sizes) {
        if (!text.empty()) text += ' ';
        text += std::to_string(width) + "x" + std::to_string(height);
    }
    return text.empty() ? "none" : text;
}

// Whether the image's signature matches it, as list marks the programs inside: the digest is
// computed and compared; the certificate chain is Windows' business and left unchecked.
std::string signature(const PeFile& file) {
    PeFile::Directory certificates = file.directory(pe::kDirSecurity);
    // The certificate table's address is a file offset, not an RVA. A table beyond the file is
    // damage to the file, not a signature that fails to match.
    if (uint64_t{certificates.address} + certificates.size > file.bytes().size) {
        fail(file.what(), "certificate table runs past the end of the file");
    }
    sign::SignatureCheck check = sign::check_signature(file.bytes());
    switch (check.state) {
        case sign::SignatureState::kUnsigned: return "no";
        case sign::SignatureState::kSigned:
            return "yes (" + check.algorithm + " digest verified; certificate chain not checked)";
        case sign::SignatureState::kMismatch: break;
    }
    return std::string(sign::signature_mark(check.state)) + " (" + check.problem + ")";
}

// The settings section's contents, or the built-in spec and no options without one.
StoredSettings launcher_settings(ByteView bytes, const std::string& what) {
    std::optional<ByteView> section = find_optional_pe_section(bytes, ".tvcfg", what);
    if (section) return stored_settings(section->data, section->size, what);
    StoredSettings settings;
    settings.spec = kBuiltInExtractDirSpec;
    return settings;
}

}  // namespace

// The directory spec the launcher expands: the stored one, or the built-in one (which a
// section may also hold, for the sake of its options); and whether it names the same
// directory on every start.
std::string extract_dir_text(const StoredSettings& settings, const std::string& what) {
    const std::string& spec = settings.spec;
    // Shown as it is (a printable() path would have its backslashes doubled); the packer
    // never stores a control character, so one means damage, and it would break the line.
    for (unsigned char c : spec) {
        if (c < 0x20 || c == 0x7f) fail(what, "the .tvcfg section's spec holds a control character");
    }
    return spec + " (" + (spec != kBuiltInExtractDirSpec ? "stored" : "built-in") + ", " +
           (spec_is_cached(spec) ? "cached: the same directory on every start" : "a fresh directory on every start") +
           ")";
}

ImageDescription describe_image(ByteView bytes, const std::string& what) {
    PeFile file(bytes, what);
    std::vector<FoundResource> resources = read_resources(file);

    ImageDescription image;
    auto& lines = image.lines;
    lines.emplace_back("subsystem", subsystem_name(file.subsystem()));
    lines.emplace_back("execution level", execution_level(file, resources));
    std::string code_page = active_code_page(resources);
    if (!code_page.empty()) lines.emplace_back("active code page", printable(code_page));
    if (const FoundResource* version = first_resource(resources, kRtVersion)) {
        ReadVersion read = read_version_resource(version->data, what);
        lines.emplace_back("file version", version_text(read.file_version));
        lines.emplace_back("product version", version_text(read.product_version));
        for (const auto& [key, shown] : kVersionKeys) {
            for (const auto& [found_key, value] : read.strings) {
                if (found_key == key) lines.emplace_back(shown, printable(value));
            }
        }
    }
    // The icon group the shell shows, which a named one comes before.
    const FoundResource* icon_group = first_resource_named_first(resources, kRtGroupIcon);
    if (icon_group && (icon_group->named || icon_group->id != 1)) {
        lines.emplace_back("icon group", printable(resource_name_of(*icon_group, what)));
    }
    lines.emplace_back("icons", icon_sizes(file, icon_group));
    image.block = find_pe_section(bytes, ".tvpay", what);
    image.signature = signature(file);
    return image;
}

std::vector<std::pair<std::string, std::string>> describe_exe(ByteView bytes, const std::string& what) {
    ImageDescription image = describe_image(bytes, what);
    uint64_t entries = 0;
    read_payload(frame_of_block(image.block, what), what, [&](const PayloadEntry&) { ++entries; });
    std::vector<std::pair<std::string, std::string>> lines = std::move(image.lines);
    lines.emplace_back("payload", std::to_string(image.block.size) + " bytes");
    lines.emplace_back("entries", std::to_string(entries));
    StoredSettings settings = launcher_settings(bytes, what);
    lines.emplace_back("extract dir", extract_dir_text(settings, what));
    if (settings.failure_dialog) lines.emplace_back("failure dialog", "yes");
    if (settings.program) {
        // A 32-bit program needs the system's 32-bit part, which not every machine has.
        bool x86 = main_module_of_block(image.block, what).x86;
        lines.emplace_back("main module", x86 ? "a program for x86 (32-bit), started as it is" : "a program, started as it is");
    }
    if (settings.start_in_app) lines.emplace_back("start in", "the application's folder");
    lines.emplace_back("signed", image.signature);
    return lines;
}

}  // namespace pack::exe

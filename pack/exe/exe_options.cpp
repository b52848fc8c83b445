/*
 * Holds the values of the executable options that an OptionParser fills in, then turns them into
 * ExeProperties. declare() hands the parser pointers to the members, so it must run before
 * parsing, and the object must stay in place while the parser holds them. Everything after parsing
 * reads those members: properties() checks how the options combine and builds the version resource
 * and the manifest, and the smaller queries report which options were given. The six string-table
 * options share one Text array, so each loop over texts_ treats them alike and in the same order.
 */
#include "pack/exe/exe_options.h"

#include <stdio.h>

#include <algorithm>

#include "pack/error.h"
#include "pack/exe/manifest.h"
#include "pack/exe/resource_name.h"
#include "pack/os/os.h"
#include "pack/text.h"

namespace pack::exe {

namespace {

// C0 controls, DEL and the C1 controls: none has a place in a one-line property text.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Gives "U+" with at least four hex digits, so 0x7 gives "U+0007". Sixteen bytes hold even the
// widest value, "U+FFFFFFFF", and its terminator.
std::string code_point(char32_t c) {
    char text[16];
    snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// The output's name as the system running the packer reads the path: on Windows after either
// slash and after a drive, so that both packers make the same bytes for the same file.
std::string file_name_of(const std::string& path) { return last_component(path, os::path_style()); }

}  // namespace

// Each entry pairs an option with its string-table key. This order decides which option
// windows_option_given() and properties() name first. It does not decide the resource's bytes,
// because properties() sorts the strings.
ExeOptions::ExeOptions()
    : texts_{{"--company", "CompanyName", {}, false},
             {"--description", "FileDescription", {}, false},
             {"--internal-name", "InternalName", {}, false},
             {"--copyright", "LegalCopyright", {}, false},
             {"--original-filename", "OriginalFilename", {}, false},
             {"--product", "ProductName", {}, false}} {}

// The pointers stay bound to these members, so parsing writes straight into this object.
void ExeOptions::declare(OptionParser& parser) {
    parser.flag("--console", &console_);
    parser.flag("--gui", &gui_);
    parser.value("--icon-name", &icon_name_, &has_icon_name_);
    parser.value("--file-version", &file_version_, &has_file_version_);
    parser.value("--product-version", &product_version_, &has_product_version_);
    for (Text& text : texts_) parser.value(text.option, &text.value, &text.given);
    parser.value("--manifest", &manifest_path_, &has_manifest_);
    parser.flag("--uac-admin", &uac_admin_);
    parser.flag("--utf8", &utf8_);
}

VersionNumber parse_version_option(const std::string& option, const std::string& text) {
    VersionNumber version{};
    size_t part = 0, digits = 0;
    uint32_t value = 0;
    bool good = true;
    for (size_t i = 0; i <= text.size() && good; ++i) {
        char c = i < text.size() ? text[i] : '.';
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<uint32_t>(c - '0');
            // The cap of five digits keeps value far from uint32_t overflow and refuses "000001".
            // The value test refuses "65536".
            good = ++digits <= 5 && value <= 0xffff;
        } else if (c == '.') {
            good = digits > 0 && part < 4;
            if (good) version[part++] = static_cast<uint16_t>(value);
            value = 0;
            digits = 0;
        } else {
            good = false;
        }
    }
    if (!good || part != 4) {
        throw UsageError(option + " " + printable(text) +
                         ": must be four whole numbers from 0 to 65535 separated by dots (A.B.C.D)");
    }
    return version;
}

void check_version_text(const std::string& option, const std::string& text) {
    if (text.empty()) throw UsageError(option + ": must not be empty");
    auto decoded = decode_utf8(text);
    if (!decoded) throw UsageError(option + ": not valid UTF-8");
    // The position counts code points from 1, not bytes. A character after a two-byte character is
    // still reported as character 2.
    for (size_t i = 0; i < decoded->size(); ++i) {
        char32_t c = (*decoded)[i];
        if (is_control(c)) {
            throw UsageError(option + ": control character " + code_point(c) + " (character " + std::to_string(i + 1) +
                             ") is not allowed");
        }
    }
    // The limit counts UTF-16 units, so each character outside the BMP uses two.
    size_t units = encode_utf16(*decoded).size();
    if (units > kMaxVersionTextUnits) {
        throw UsageError(option + ": too long (" + std::to_string(units) + " UTF-16 units, at most " +
                         std::to_string(kMaxVersionTextUnits) + ")");
    }
}

std::string ExeOptions::manifest_option() const {
    // This check comes first, although properties() refuses --uac-admin together with --manifest.
    if (uac_admin_) return "--uac-admin";
    return has_manifest_ ? "--manifest " + printable(manifest_path_) : std::string();
}

std::string ExeOptions::our_manifest_with_level(const std::string& level) const {
    std::string manifest = application_manifest_with_level(level);
    return utf8_ ? with_utf8_code_page(manifest) : manifest;
}

// The order of these tests decides which option is named when several were given.
std::string ExeOptions::windows_option_given() const {
    if (console_) return "--console";
    if (gui_) return "--gui";
    if (has_icon_name_) return "--icon-name";
    if (has_file_version_) return "--file-version";
    if (has_product_version_) return "--product-version";
    for (const Text& text : texts_) {
        if (text.given) return text.option;
    }
    if (has_manifest_) return "--manifest";
    if (uac_admin_) return "--uac-admin";
    if (utf8_) return "--utf8";
    return "";
}

bool ExeOptions::version_given() const {
    if (has_file_version_ || has_product_version_) return true;
    for (const Text& text : texts_) {
        if (text.given) return true;
    }
    return false;
}

// --gui sets nothing here: console stays false, which keeps the stub's GUI subsystem.
ExeProperties ExeOptions::properties(const std::string& output) const {
    if (console_ && gui_) throw UsageError("--console and --gui: give one of them");
    ExeProperties properties;
    properties.console = console_;
    if (has_icon_name_) properties.icon_group = parse_resource_name("--icon-name", icon_name_);

    if (!has_file_version_) {
        // --product-version is reported before any text option, and text options in texts_ order.
        const char* given = has_product_version_ ? "--product-version" : nullptr;
        for (const Text& text : texts_) {
            if (!given && text.given) given = text.option;
        }
        if (given) {
            throw UsageError(std::string(given) +
                             " needs --file-version A.B.C.D as well (installers compare file versions; the packer "
                             "does not make one up)");
        }
    }
    if (has_file_version_) {
        VersionInfo version;
        version.file_version = parse_version_option("--file-version", file_version_);
        version.product_version =
            has_product_version_ ? parse_version_option("--product-version", product_version_) : version.file_version;
        bool has_original_filename = false;
        for (const Text& text : texts_) {
            if (!text.given) continue;
            check_version_text(text.option, text.value);
            version.strings.emplace_back(text.key, text.value);
            has_original_filename = has_original_filename || text.option == std::string("--original-filename");
        }
        // The output's own file name stands in for --original-filename and is checked like a given
        // text. A refusal is rethrown naming --output, so the user learns which option to add.
        if (!has_original_filename) {
            std::string name = file_name_of(output);
            try {
                check_version_text("--original-filename", name);
            } catch (const UsageError& e) {
                throw UsageError("--output " + printable(output) + ": its file name cannot be the original filename (" +
                                 e.what() + "); give --original-filename");
            }
            version.strings.emplace_back("OriginalFilename", name);
        }
        version.strings.emplace_back("FileVersion", version_text(version.file_version));
        version.strings.emplace_back("ProductVersion", version_text(version.product_version));
        // One fixed order, by key: the same options always give the same bytes.
        std::sort(version.strings.begin(), version.strings.end());
        properties.version = std::move(version);
    }

    if (has_manifest_ && uac_admin_) {
        throw UsageError("--manifest and --uac-admin cannot be combined: ask for requireAdministrator in the "
                         "manifest itself");
    }
    // Merging into a manifest of the user's would mean rewriting XML we did not write, where the
    // element may already be, under another prefix: the user adds it there.
    if (has_manifest_ && utf8_) {
        throw UsageError("--manifest and --utf8 cannot be combined: add <activeCodePage>UTF-8</activeCodePage> "
                         "(xmlns http://schemas.microsoft.com/SMI/2019/WindowsSettings) to the manifest itself");
    }
    // The manifest is built in steps. --uac-admin replaces the default. --utf8 then adds the code
    // page to whichever manifest is current. --manifest replaces everything, and the checks above
    // keep it from meeting either of the others.
    if (uac_admin_) properties.manifest = application_manifest_with_level("requireAdministrator");
    if (utf8_) properties.manifest = with_utf8_code_page(properties.manifest);
    if (has_manifest_) properties.manifest = read_user_manifest(manifest_path_);
    return properties;
}

}  // namespace pack::exe

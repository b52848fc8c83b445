/*
 * Carries --extract-dir and the launcher options from parsing into the .tvcfg section, and reads
 * that section back. The order is declare(), parsing, then check(): check() turns --cache into its
 * spec and validates the spec against OUTPUT's name before anything is packed.
 * refuse_when_elevated() uses the state check() left. section() needs the finished block, because
 * the payload id is its SHA-256 digest. stored_settings() parses the layout that section() writes.
 */
#include "pack/exe/extract_dir_setting.h"

#include <algorithm>
#include <optional>

#include "pack/error.h"
#include "pack/extract_dir_spec.h"
#include "pack/os/os.h"
#include "pack/sha256.h"
#include "pack/text.h"

namespace pack::exe {

namespace {

// The spec as the user typed it, backslashes as they are on every system: it is Windows text.
std::string shown_spec(const std::string& spec) { return "--extract-dir " + printable(spec, PathStyle::windows); }

[[noreturn]] void refuse_spec(const std::string& spec, const std::string& problem) {
    throw PackError(shown_spec(spec) + ": " + problem);
}

// The whole block is hashed in 1 MiB pieces, so it is never held in memory at once.
std::array<uint8_t, 32> sha256_of(const BlockFile& block) {
    std::vector<uint8_t> buffer(1 << 20);
    Sha256 hash;
    uint64_t size = block.size();
    for (uint64_t at = 0; at < size;) {
        size_t take = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - at));
        block.read_at(at, buffer.data(), take);
        hash.add(buffer.data(), take);
        at += take;
    }
    return hash.finish();
}

}  // namespace

void ExtractDirSetting::declare(OptionParser& parser) {
    parser.value("--extract-dir", &spec_, &given_);
    parser.flag("--allow-shared-extract-dir", &allow_shared_);
    parser.flag("--cache", &cache_);
    parser.flag("--failure-dialog", &failure_dialog_);
    parser.value("--start-in", &start_in_, &start_in_given_);
}

// Only "app" is accepted for --start-in, so section() can test start_in_given_ alone.
void ExtractDirSetting::check(const std::string& output, bool for_linux) {
    if (start_in_given_ && start_in_ != "app") {
        throw UsageError("--start-in '" + printable(start_in_, PathStyle::windows) + "': the one folder to start in is app (the unpacked folder)");
    }
    // After this, the state is as though --extract-dir had been given with the cache spec.
    // from_cache_ keeps the difference for messages.
    if (cache_) {
        if (given_) throw UsageError("--cache and --extract-dir: give one of them");
        spec_ = kCacheExtractDirSpec;
        given_ = true;
        cache_ = false;
        from_cache_ = true;
    }
    if (!given_) {
        if (allow_shared_) fail("--allow-shared-extract-dir", "needs --extract-dir SPEC");
        return;
    }
    std::string problem = for_linux ? linux_extract_dir_spec_problem(spec_) : extract_dir_spec_problem(spec_, allow_shared_);
    if (!problem.empty()) refuse_spec(spec_, problem);
    std::string name = name_of_output(output, os::path_style());
    std::string name_problem = name_token_problem(name);
    // An unusable output name matters only to a spec that uses {NAME}.
    if (spec_has_placeholder(spec_, "NAME") && !name_problem.empty()) {
        fail(output, "the output's name cannot stand for {NAME} in --extract-dir: " + name_problem);
    }
    // The longest a stored spec can get: {PAYLOAD_ID} has a fixed length.
    std::string stored = substitute_build_tokens(spec_, std::string(16, '0'), name);
    // Sixteen '0's give the payload id's full length, so the count is the stored spec's final
    // size.
    size_t units = encode_utf16(*decode_utf8(stored)).size();
    if (units > kMaxStoredSpecUnits) {
        refuse_spec(spec_, "is " + std::to_string(units) + " UTF-16 units long with its tokens replaced; at most " +
                               std::to_string(kMaxStoredSpecUnits) + " fit");
    }
}

// Does nothing without a spec. Otherwise the message is chosen by the spec's leading placeholder,
// and the same message is used whether the spec came from --cache or was typed.
void ExtractDirSetting::refuse_when_elevated(const std::string& elevated_by) const {
    if (!given_) return;
    std::string what = elevated_by + " with " + (from_cache_ ? std::string("--cache") : shown_spec(spec_));
    std::string where;
    if (from_cache_ || spec_starts_with(spec_, "TEMP") || spec_starts_with(spec_, "HOME") ||
        spec_starts_with(spec_, "CACHE_DIR")) {
        where = "a folder of the user's own, which the same user's programs running without elevation can change";
    } else if (spec_starts_with(spec_, "PROGRAM_DIR")) {
        where = "the folder of the .exe, which programs running without elevation can change wherever the user may "
                "write";
    } else {
        where = "a folder the packer cannot vouch for: programs running without elevation, the user's or other "
                "users', may be able to change it";
    }
    // One line, the option text included: the spec is shown as typed.
    throw PackError(what + ": the application runs elevated and would load its code from " + where + "; leave out " +
                    (from_cache_ ? "--cache" : "--extract-dir") + " (the built-in directory is fresh on every start)");
}

std::vector<uint8_t> ExtractDirSetting::section(const BlockFile& block, const std::string& output) const {
    bool start_in_app = start_in_given_;
    // Returns nothing when there is neither a spec nor any option, so the executable gets no
    // section.
    if (!given_ && !failure_dialog_ && !program_ && !start_in_app) return {};
    std::string payload_id = payload_id_of_digest(sha256_of(block));
    // Without --extract-dir the built-in spec is stored, which the launcher treats exactly as
    // an executable without settings does.
    std::string stored =
        given_ ? substitute_build_tokens(spec_, payload_id, name_of_output(output, os::path_style())) : kBuiltInExtractDirSpec;
    std::vector<std::string> texts = {stored, payload_id};
    // The options text only when there is an option: the section of every other executable
    // stays the two texts it always was.
    std::string options;
    // Names are joined with single blanks: --failure-dialog with a program main module gives
    // "failure-dialog program".
    auto add = [&options](const char* name) { options += (options.empty() ? "" : " ") + std::string(name); };
    if (failure_dialog_) add(kFailureDialogSetting);
    if (program_) add(kProgramSetting);
    if (start_in_app) add(kStartInAppSetting);
    if (!options.empty()) texts.push_back(options);
    // Each unit is written low byte first, and each text ends in two zero bytes: "ab" becomes 61
    // 00 62 00 00 00.
    std::vector<uint8_t> bytes;
    for (const std::string& text : texts) {
        for (char16_t unit : encode_utf16(*decode_utf8(text))) {
            bytes.push_back(static_cast<uint8_t>(unit & 0xff));
            bytes.push_back(static_cast<uint8_t>(unit >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
    }
    return bytes;
}

StoredSettings stored_settings(const uint8_t* bytes, size_t size, const std::string& what) {
    std::u16string units;
    // The bytes are paired into little-endian units. An odd trailing byte makes no unit, and the
    // size test below refuses it.
    for (size_t at = 0; at + 1 < size; at += 2) units.push_back(static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8));
    std::vector<std::u16string> texts;
    bool terminated = size % 2 == 0 && !units.empty() && units.back() == 0;
    // The last unit is zero, so find never returns npos here. Two zeros in a row produce an empty
    // text, which counts toward the two or three.
    for (size_t at = 0; terminated && at < units.size();) {
        size_t end = units.find(u'\0', at);
        texts.push_back(units.substr(at, end - at));
        at = end + 1;
    }
    if (!terminated || texts.size() < 2 || texts.size() > 3) {
        fail(what, "the .tvcfg section does not hold the two or three terminated UTF-16 texts it should");
    }
    StoredSettings settings;
    // The texts fill spec, payload_id and options in that order. With two texts, options stays
    // empty.
    std::string* fields[] = {&settings.spec, &settings.payload_id, &settings.options};
    for (size_t i = 0; i < texts.size(); ++i) {
        std::optional<std::u32string> text = decode_utf16(texts[i]);
        if (!text) fail(what, "the .tvcfg section is not valid UTF-16");
        *fields[i] = encode_utf8(*text);
    }
    if (texts.size() == 3) {
        // The launcher ends without a word on an option it does not know; say so here.
        size_t start = 0;
        // Each blank-separated word must be a known name. A doubled or trailing blank leaves an
        // empty word, which is refused as unknown. The loop ends when start passes the end, one
        // beyond the last word.
        while (start <= settings.options.size()) {
            size_t end = settings.options.find(' ', start);
            if (end == std::string::npos) end = settings.options.size();
            std::string option = settings.options.substr(start, end - start);
            if (option == kFailureDialogSetting) {
                settings.failure_dialog = true;
            } else if (option == kProgramSetting) {
                settings.program = true;
            } else if (option == kStartInAppSetting) {
                settings.start_in_app = true;
            } else {
                fail(what, "the .tvcfg section names an option the launcher does not know: " + printable(option));
            }
            start = end + 1;
        }
    }
    return settings;
}

}  // namespace pack::exe

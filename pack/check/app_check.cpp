/*
 * Runs the pack-time checks on an application folder before anything is written. check_application
 * maps the first file of FILES and passes it to main_module_problem, which reads the headers and
 * exports through read_pe_file. That function accepts a DLL that exports run_code, or hands a
 * program on to program_problem; any problem refuses the pack. Next, find_missing_imports compares
 * each PE file's imported DLL names, folded by name_key, against the folder's file names and the
 * system list, and check_application turns the findings into refusals or warnings.
 * first_payload_entry and main_module_of_block apply the same main-module test to the first entry
 * of a block that was already written.
 */
#include "pack/check/app_check.h"

#include <string.h>

#include <set>

#include "pack/check/pe_file.h"
#include "pack/check/system_dlls.h"
#include "pack/error.h"
#include "pack/mapped_file.h"
#include "pack/os/os.h"
#include "pack/text.h"

namespace pack {

namespace {

// A name from an import table as Windows compares it: import names are ANSI text, in practice
// ASCII; bytes that are not UTF-8 are taken one by one as Latin-1.
std::u32string name_key(const std::string& name) {
    // Valid UTF-8 decodes as it is. Otherwise each byte becomes the code point of the same value,
    // so the byte 0xE9 becomes U+00E9, and the name still gets a key that can match a file name.
    std::optional<std::u32string> text = decode_utf8(name);
    if (!text) {
        text.emplace();
        for (char c : name) text->push_back(static_cast<unsigned char>(c));
    }
    // Folder file names and imported names both go through this, so names that differ only in
    // letter case, as fold_case treats it, give one key.
    return fold_case(*text);
}

}  // namespace

// Reads a few bytes, not a mapping: unmapping alone is tens of microseconds a file.
bool file_starts_as_pe(const std::string& path) {
    os::ScopedFile file;
    if (int e = os::open_for_reading(path, file.out())) fail_errno(path, "cannot read", e);
    os::FileInfo info;
    if (int e = os::file_info(file.get(), &info)) fail_errno(path, "cannot inspect", e);
    // A folder or other non-regular file gives false here, with no read.
    if (info.kind != os::Kind::kRegular) return false;
    uint8_t dos[64];
    size_t got = 0;
    if (int e = os::read_at(file.get(), 0, dos, sizeof dos, &got)) fail_errno(path, "cannot read", e);
    // A read shorter than the 64-byte DOS header, or one without "MZ", gives false rather than an
    // error.
    if (got < sizeof dos || dos[0] != 'M' || dos[1] != 'Z') return false;
    // This is the little-endian 32-bit signature offset. The top byte is widened before its shift
    // so it cannot reach an int's sign bit: bytes 80 00 00 00 give 0x80.
    uint32_t pe_at = dos[0x3c] | (dos[0x3d] << 8) | (dos[0x3e] << 16) | (static_cast<uint32_t>(dos[0x3f]) << 24);
    uint8_t signature[4];
    // The offset comes straight from the file and may lie anywhere; a short read leaves got below
    // 4, which the next line takes as not PE.
    if (int e = os::read_at(file.get(), pe_at, signature, sizeof signature, &got)) fail_errno(path, "cannot read", e);
    return got == sizeof signature && memcmp(signature, "PE\0\0", 4) == 0;
}

namespace {

std::string file_name_of(const std::string& rel_path) {
    size_t slash = rel_path.rfind('/');
    // Takes everything after the last '/', or the whole path if there is none: "bin/foo.dll" gives
    // "foo.dll", so an import matches a file in any subfolder.
    return slash == std::string::npos ? rel_path : rel_path.substr(slash + 1);
}

}  // namespace

namespace {

// A program is started by the system, not loaded by the launcher: any machine the system runs
// next to ours (x86 through WOW64), any subsystem that makes a process of its own.
std::string program_problem(const PeFile& pe, MainModule* what) {
    // The machine must agree with the optional header kind: PE32+ only with AMD64, PE32 only with
    // I386. A PE32+ file marked I386 matches neither.
    bool x86_64 = pe.pe32_plus && pe.machine == kMachineAmd64;
    bool x86 = !pe.pe32_plus && pe.machine == kMachineI386;
    if (!x86_64 && !x86) {
        return "main module is a program for " + machine_name(pe.machine) + "; the launcher starts programs for x86-64 or x86";
    }
    if (pe.subsystem != kSubsystemGui && pe.subsystem != kSubsystemConsole) {
        return "main module is a program for subsystem " + std::to_string(pe.subsystem) +
               ", neither a program with windows (2) nor a console program (3)";
    }
    // WHAT is set only when both tests pass; main_module_problem has already reset it for the
    // failing cases.
    if (what != nullptr) *what = MainModule{true, pe.subsystem, x86};
    return "";
}

}  // namespace

std::string main_module_problem(ByteView bytes, MainModule* what) {
    // The reset comes first so every early return leaves WHAT as a default MainModule: not a
    // program, subsystem 0.
    if (what != nullptr) *what = MainModule{};
    // Exports are asked for only here, for the main module; the import scan reads files without
    // them.
    PeFile pe = read_pe_file(bytes, true);
    if (pe.status == PeFile::kNotPe) return "main module is not a DLL: not a Windows program or library (no PE header)";
    if (pe.status == PeFile::kDamaged) return "main module is a damaged PE file: " + pe.problem;
    // A program never reaches the DLL tests. For a DLL, the 32-bit test comes before the machine
    // test, so a PE32 DLL for any machine gets the 32-bit message.
    if (!pe.dll) return program_problem(pe, what);
    if (!pe.pe32_plus) return "main module is a 32-bit DLL; the launcher loads only 64-bit x86-64 DLLs";
    if (pe.machine != kMachineAmd64) return "main module is a DLL for " + machine_name(pe.machine) + ", not x86-64";
    for (const std::string& name : pe.exports) {
        // Only an exact, case-sensitive match is accepted.
        if (name == "run_code") return "";
    }
    // C++ without extern "C" exports the name decorated with its parameter types, which the
    // launcher's lookup by the plain name does not find.
    for (const std::string& name : pe.exports) {
        // GCC's and MSVC's decorations of a function run_code at file scope.
        if (name.rfind("_Z8run_code", 0) == 0 || name.rfind("?run_code@", 0) == 0) {
            // rfind with position 0 is a prefix test; the first decorated export found is the one
            // named in the message.
            return "main module exports no run_code, only the C++ name " + printable(name) +
                   "; declare it extern \"C\" (tarvos_onefile.h does)";
        }
    }
    return "main module exports no run_code; declare and export it with tarvos_onefile.h";
}

std::vector<uint8_t> first_payload_entry(ByteView block, const std::string& what, NameRules name_rules) {
    // The reader walks the whole stream; the walk ends here once the first entry is read.
    struct FirstEntryRead {};
    std::vector<uint8_t> content;
    uint64_t size = 0;
    bool first = true;
    // The entry callback throws at the second entry, or at once when the first is empty, and the
    // data callback throws once SIZE bytes have arrived. Only FirstEntryRead is caught, so errors
    // from read_payload still reach the caller. Example: a 10-byte entry in pieces of 6 and 4
    // stops after the second piece with 10 bytes.
    try {
        read_payload(
            frame_of_block(block, what), what,
            [&](const PayloadEntry& entry) {
                if (!first) throw FirstEntryRead{};
                first = false;
                size = entry.size;
                if (size == 0) throw FirstEntryRead{};
            },
            [&](const uint8_t* data, size_t piece) {
                content.insert(content.end(), data, data + piece);
                if (content.size() >= size) throw FirstEntryRead{};
            },
            name_rules);
    } catch (const FirstEntryRead&) {
    }
    return content;
}

MainModule main_module_of_block(ByteView block, const std::string& what, std::vector<uint8_t>* bytes) {
    // The entry's name is checked with the default rules, kWindows.
    std::vector<uint8_t> content = first_payload_entry(block, what);
    MainModule what_it_is;
    // Any problem turns the result back into the default MainModule, so embed treats anything that
    // is not a passing program as a DLL.
    if (!main_module_problem(ByteView{content.data(), content.size()}, &what_it_is).empty()) what_it_is = MainModule{};
    if (bytes != nullptr) *bytes = std::move(content);
    return what_it_is;
}

ImportFindings find_missing_imports(const std::vector<AppFile>& files) {
    std::set<std::u32string> present;
    // Every file's name counts, whatever its folder or content, so an import also matches a data
    // file of the same name.
    for (const AppFile& file : files) present.insert(name_key(file_name_of(file.rel_path)));

    ImportFindings findings;
    for (const AppFile& file : files) {
        // The cheap header test runs first, so only files that look like PE files get mapped.
        if (!file_starts_as_pe(file.path)) continue;
        MappedFile mapped(file.path, "cannot read");
        PeFile pe = read_pe_file(mapped.bytes(), false);
        // A file can pass the short test and still be kNotPe here, because read_pe_file also needs
        // a full COFF header after the signature. Such a file is skipped without a finding.
        if (pe.status == PeFile::kNotPe) continue;
        if (pe.status == PeFile::kDamaged) {
            findings.damaged.push_back(DamagedPe{file.path, pe.problem});
            continue;
        }
        // REPORTED is kept per file: a DLL imported twice, or both directly and delay-loaded, is
        // reported once, with the flag of its first listing.
        std::set<std::u32string> reported;
        for (const PeImport& import : pe.imports) {
            std::u32string key = name_key(import.dll);
            // Because of the short-circuit, the key enters REPORTED only after the presence and
            // system tests have failed.
            if (present.count(key) || is_system_dll(import.dll) || !reported.insert(key).second) continue;
            findings.missing.push_back(MissingImport{file.path, import.dll, import.delay_loaded});
        }
    }
    return findings;
}

std::string missing_import_text(const MissingImport& missing) {
    return "imports " + printable(missing.dll) + (missing.delay_loaded ? " (delay-loaded)" : "") +
           ", which is neither in the application folder nor a Windows system library";
}

MainModule check_application(const std::vector<AppFile>& files, bool strict) {
    MainModule what;
    {
        // The main module is the first entry of FILES, which must not be empty. Its mapping lives
        // only in this block and is released before the scan maps every file.
        MappedFile main_module(files.front().path, "cannot read");
        std::string problem = main_module_problem(main_module.bytes(), &what);
        if (!problem.empty()) fail(files.front().path, problem);
    }
    ImportFindings findings = find_missing_imports(files);
    // With STRICT, only the first missing import is named and refused, before any warning about a
    // damaged file is printed.
    if (strict && !findings.missing.empty()) {
        const MissingImport& first = findings.missing.front();
        fail(first.importer, missing_import_text(first) + " (refused because of --strict)");
    }
    for (const DamagedPe& damaged : findings.damaged) {
        warn(damaged.path, "damaged PE file (" + damaged.problem + "); its imports were not checked");
    }
    // Warnings about damaged files come before those about missing imports.
    for (const MissingImport& missing : findings.missing) warn(missing.importer, missing_import_text(missing));
    return what;
}

}  // namespace pack

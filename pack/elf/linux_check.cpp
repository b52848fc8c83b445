/*
 * Checks a Linux application folder at pack time. linux_main_module_problem reads the main module
 * and decides whether the launcher can start it as a program or enter it as a shared library
 * exporting run_code. find_linux_problems reads each ELF file of the folder and sorts what it
 * finds into refused, missing and warnings. check_linux_application runs the main module check
 * first, then the folder pass, telling it whether the main module is a library, and turns the
 * findings into failures or warning lines. Library lookups use two indexes built once over the
 * folder: the set of relative paths, and a multimap from file name to relative path that feeds the
 * rpath hint.
 */
#include "pack/elf/linux_check.h"

#include <string.h>

#include <map>
#include <set>

#include "pack/check/pe_file.h"
#include "pack/elf/base_libraries.h"
#include "pack/error.h"
#include "pack/mapped_file.h"
#include "pack/os/os.h"
#include "pack/text.h"

namespace pack::elf {

namespace {

// The musl C library and its loader, by the names musl gives them.
std::string musl_library(const ElfFile& file) {
    // The first DT_NEEDED name starting with "libc.musl-" wins; the interpreter is looked at only
    // when no such name is needed.
    for (const std::string& needed : file.needed) {
        // rfind with position 0 only matches at the start, so this is a prefix test.
        if (needed.rfind("libc.musl-", 0) == 0) return needed;
    }
    if (file.interpreter.find("/ld-musl-") != std::string::npos) return file.interpreter;
    return "";
}

// The library name goes through printable before it is put in the message.
std::string musl_problem(const std::string& library) {
    return "is linked against musl libc (needs " + printable(library) +
           "); the Linux target runs glibc programs and libraries: build it against glibc";
}

// "lib/x/libfoo.so" gives "lib/x"; a name without a slash gives "", the top of the folder.
std::string folder_of_rel(const std::string& rel_path) {
    size_t slash = rel_path.rfind('/');
    return slash == std::string::npos ? "" : rel_path.substr(0, slash);
}

// "lib/libfoo.so" gives "libfoo.so"; a name without a slash is returned whole.
std::string name_of_rel(const std::string& rel_path) {
    size_t slash = rel_path.rfind('/');
    return slash == std::string::npos ? rel_path : rel_path.substr(slash + 1);
}

// FOLDER (relative to the application folder, "" for its top) followed by REST ("/sub/.."),
// with "." and ".." taken apart; false when the path leaves the application folder.
bool resolve_below(const std::string& folder, const std::string& rest, std::string* out) {
    // Empty parts and "." are dropped. For example, folder "lib" and rest "/../bin" make
    // "lib//../bin", which leaves the parts ["bin"] and so "bin".
    std::vector<std::string> parts;
    for (const std::string& part : split(folder + "/" + rest, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." with nothing left to pop would climb above the application folder, so the
            // whole entry is refused.
            if (parts.empty()) return false;
            parts.pop_back();
        } else {
            parts.push_back(part);
        }
    }
    out->clear();
    // The parts are joined with "/" and no leading slash, and the top folder gives "". This is the
    // form of the rel_path values in the present set.
    for (const std::string& part : parts) *out += (out->empty() ? "" : "/") + part;
    return true;
}

// The folders, relative to the application folder, that FILE's run path leads to from
// FOLDER through $ORIGIN. Entries without $ORIGIN name places outside the folder: the packer
// cannot know what a user's machine has there.
std::vector<std::string> origin_folders(const ElfFile& file, const std::string& folder) {
    // The loader ignores DT_RPATH when DT_RUNPATH is there.
    const std::string& path = file.has_runpath ? file.runpath : file.rpath;
    std::vector<std::string> folders;
    // Entries are separated by ':'. In "$ORIGIN/lib:/usr/lib", only the first entry can lead into
    // the folder.
    for (const std::string& entry : split(path, ':')) {
        std::string rest;
        if (entry.rfind("$ORIGIN", 0) == 0) {
            // 7 and 9 are the lengths of "$ORIGIN" and "${ORIGIN}". What remains is the part after
            // the variable.
            rest = entry.substr(7);
        } else if (entry.rfind("${ORIGIN}", 0) == 0) {
            rest = entry.substr(9);
        } else {
            continue;
        }
        if (!rest.empty() && rest[0] != '/') continue;  // "$ORIGINAL" is no $ORIGIN
        std::string resolved;
        if (resolve_below(folder, rest, &resolved)) folders.push_back(resolved);
    }
    return folders;
}

// The run path entry that leads from FROM to TO, both folders relative to the application
// folder: "$ORIGIN", "$ORIGIN/lib", "$ORIGIN/../lib".
std::string origin_entry(const std::string& from, const std::string& to) {
    // The leading folders the two paths share are dropped; each remaining part of FROM adds "/..",
    // then the rest of TO is appended. From "bin" to "lib/x" gives "$ORIGIN/../lib/x", from "" to
    // "lib" gives "$ORIGIN/lib", and from "lib" to "lib" gives "$ORIGIN".
    std::vector<std::string> a = from.empty() ? std::vector<std::string>{} : split(from, '/');
    std::vector<std::string> b = to.empty() ? std::vector<std::string>{} : split(to, '/');
    size_t common = 0;
    while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
    std::string entry = "$ORIGIN";
    for (size_t i = common; i < a.size(); ++i) entry += "/..";
    for (size_t i = common; i < b.size(); ++i) entry += "/" + b[i];
    return entry;
}

// For each needed library of one ELF file, looks it up under every folder its $ORIGIN run path
// reaches. A library that is not found adds a missing finding, with an rpath hint when the folder
// holds a file of that name elsewhere.
void check_libraries(const AppFile& file, const ElfFile& elf, const std::set<std::string>& present,
                     const std::multimap<std::string, std::string>& by_name, LinuxFindings& findings) {
    std::string folder = folder_of_rel(file.rel_path);
    std::vector<std::string> folders = origin_folders(elf, folder);
    std::set<std::string> reported;
    for (const std::string& needed : elf.needed) {
        // insert returns false for a name seen before, so each library is reported at most once
        // per file.
        if (is_base_library(needed) || !reported.insert(needed).second) continue;
        bool found = false;
        for (const std::string& dir : folders) {
            // The top folder ("") is tested with the bare name, because present holds relative
            // paths without a leading slash.
            found = found || present.count(dir.empty() ? needed : dir + "/" + needed) != 0;
        }
        if (found) continue;
        auto elsewhere = by_name.find(needed);
        // The hint is given only for a name without a slash. The loader takes a name with a slash
        // as a path and does not search the run path for it, so an rpath entry would not help.
        if (elsewhere != by_name.end() && needed.find('/') == std::string::npos) {
            // The suggested entry leads from this file's folder to the folder of one file that has
            // the needed name.
            std::string entry = origin_entry(folder, folder_of_rel(elsewhere->second));
            findings.missing.push_back(LinuxFinding{
                file.path, "needs " + printable(needed) + ", which is in the application folder (" +
                               printable(elsewhere->second) + ") but not on its run path: link it with -Wl,-rpath,'" +
                               entry + "'"});
        } else {
            findings.missing.push_back(LinuxFinding{
                file.path, "needs " + printable(needed) +
                               ", which is neither in the application folder nor a library every glibc system has"});
        }
    }
}

}  // namespace

std::string glibc_needed(const ElfFile& file) { return highest_glibc_version(file.version_needs); }

// The checks run in a fixed order: not ELF (a Windows file or something else), damaged, wrong
// target, musl, program, then the ELF type and the run_code export. WHAT is reset first, so it
// reads "not a program" after any refusal.
std::string linux_main_module_problem(ByteView bytes, LinuxMainModule* what) {
    if (what != nullptr) *what = LinuxMainModule{};
    // The exports are read here, since a library main module must export run_code.
    ElfFile file = read_elf_file(bytes, true);
    if (file.status == ElfFile::kNotElf) {
        if (starts_as_pe(bytes)) return "main module is a Windows program or library; the Linux target needs an ELF file";
        return "main module is not a Linux program or shared library (no ELF header)";
    }
    if (file.status == ElfFile::kDamaged) return "main module is a damaged ELF file: " + file.problem;
    std::string problem = target_problem(file);
    if (!problem.empty()) return "main module " + problem;
    std::string musl = musl_library(file);
    if (!musl.empty()) return "main module " + musl_problem(musl);
    // This test comes before the type test because a position-independent program can have the
    // shared type. It is started as a program and is never asked for run_code.
    if (is_program(file)) {
        if (what != nullptr) what->program = true;
        return "";
    }
    if (file.type != kTypeShared) {
        return "main module is an ELF " + std::string(file.type == kTypeRelocatable ? "object file (.o)" : "file of type " + std::to_string(file.type)) +
               ", neither a shared library (link it with -shared) nor a program";
    }
    // Only the exact plain name counts as the entry.
    for (const std::string& name : file.exports) {
        if (name == "run_code") return "";
    }
    // C++ without extern "C" exports the name decorated with its parameter types, which the
    // launcher's lookup by the plain name does not find.
    for (const std::string& name : file.exports) {
        // "_Z8run_code" is the start of an Itanium C++ mangled name: "_Z", the name's length 8,
        // the name, then the parameter types.
        if (name.rfind("_Z8run_code", 0) == 0) {
            return "main module exports no run_code, only the C++ name " + printable(name) +
                   "; declare it extern \"C\" (tarvos_onefile.h does)";
        }
    }
    return "main module exports no run_code; declare and export it with tarvos_onefile.h";
}

// Reads a few bytes, not a mapping: unmapping alone is tens of microseconds a file.
bool file_starts_as_elf(const std::string& path) {
    os::ScopedFile file;
    // Failing to open or read goes through fail_errno. The call never returns false for an
    // unreadable file.
    if (int e = os::open_for_reading(path, file.out())) fail_errno(path, "cannot read", e);
    uint8_t magic[4];
    size_t got = 0;
    if (int e = os::read_at(file.get(), 0, magic, sizeof magic, &got)) fail_errno(path, "cannot read", e);
    // A file shorter than four bytes gives got < 4 and counts as not ELF.
    return got == sizeof magic && memcmp(magic, "\x7f" "ELF", 4) == 0;
}

// The first loop indexes every file, ELF or not, so any file of the folder can satisfy a needed
// name. The second loop checks only files that start as ELF, and a file with any other problem
// skips the library check.
LinuxFindings find_linux_problems(const std::vector<AppFile>& files, bool main_is_library) {
    std::set<std::string> present;
    std::multimap<std::string, std::string> by_name;
    for (const AppFile& file : files) {
        present.insert(file.rel_path);
        by_name.emplace(name_of_rel(file.rel_path), file.rel_path);
    }
    LinuxFindings findings;
    for (const AppFile& file : files) {
        // The four-byte test avoids mapping the many non-ELF files of a folder.
        if (!file_starts_as_elf(file.path)) continue;
        MappedFile mapped(file.path, "cannot read");
        ElfFile elf = read_elf_file(mapped.bytes(), false);
        if (elf.status == ElfFile::kDamaged) {
            findings.warnings.push_back(
                LinuxFinding{file.path, "damaged ELF file (" + elf.problem + "); its libraries were not checked"});
            continue;
        }
        std::string problem = target_problem(elf);
        if (!problem.empty()) {
            findings.warnings.push_back(LinuxFinding{file.path, problem + "; it cannot run on the target"});
            continue;
        }
        std::string musl = musl_library(elf);
        if (!musl.empty()) {
            findings.refused.push_back(LinuxFinding{file.path, musl_problem(musl)});
            continue;
        }
        check_libraries(file, elf, present, by_name, findings);
        // This check is made only when the main module is a library, which means everything is
        // loaded with dlopen. It covers only shared libraries that are not programs and that set
        // DF_STATIC_TLS in DT_FLAGS.
        if (main_is_library && elf.type == kTypeShared && !is_program(elf) && (elf.flags & kFlagStaticTls)) {
            findings.warnings.push_back(LinuxFinding{
                file.path, "uses static TLS (DF_STATIC_TLS): loading it with dlopen may fail with \"cannot allocate "
                           "memory in static TLS block\"; build it with -ftls-model=global-dynamic"});
        }
    }
    return findings;
}

LinuxMainModule check_linux_application(const std::vector<AppFile>& files, bool strict) {
    LinuxMainModule what;
    {
        // files.front() is taken to be the main module, so FILES must not be empty. The scope
        // releases the mapping before the folder pass.
        MappedFile main_module(files.front().path, "cannot read");
        std::string problem = linux_main_module_problem(main_module.bytes(), &what);
        if (!problem.empty()) fail(files.front().path, problem);
    }
    // A main module that is not a program is a library, so the static TLS check runs.
    LinuxFindings findings = find_linux_problems(files, !what.program);
    // Only the first refused finding is reported, and fail does not return.
    if (!findings.refused.empty()) fail(findings.refused.front().path, findings.refused.front().problem);
    if (strict && !findings.missing.empty()) {
        fail(findings.missing.front().path, findings.missing.front().problem + " (refused because of --strict)");
    }
    // Warnings are printed before missing libraries; each group keeps the order of FILES.
    for (const LinuxFinding& finding : findings.warnings) warn(finding.path, finding.problem);
    for (const LinuxFinding& finding : findings.missing) warn(finding.path, finding.problem);
    return what;
}

}  // namespace pack::elf

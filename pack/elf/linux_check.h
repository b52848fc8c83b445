// The pack-time checks of a Linux application, made by build before anything is written: the
// main module must be a shared library the launcher can enter or a program it can start (a
// refusal otherwise), and every ELF file of the folder should find its libraries at run time
// (a warning otherwise, a refusal with --strict). What would otherwise show only on the user's
// machine, as a loader error that names neither the library nor the file that needs it.
#pragma once

#include <string>
#include <vector>

#include "pack/app_folder.h"
#include "pack/block_reader.h"
#include "pack/elf/elf_file.h"

namespace pack::elf {

// What the main module is, once it passed the check: a program, started as the launcher's
// child; otherwise a shared library that the launcher loads into its own process and enters.
struct LinuxMainModule {
    bool program = false;
};

// What keeps BYTES, the main module, from being run by the Linux launcher, as the problem part
// of a message ("main module is ..."), or "" when nothing does. WHAT, when given, gets what
// the module is.
std::string linux_main_module_problem(ByteView bytes, LinuxMainModule* what = nullptr);

// Whether the file PATH starts with the ELF identification. Reads those four bytes only.
// Refuses (PackError) a file that cannot be read.
bool file_starts_as_elf(const std::string& path);

// One finding about one file of the folder.
struct LinuxFinding {
    std::string path;
    std::string problem;
};

struct LinuxFindings {
    std::vector<LinuxFinding> refused;  // refused whatever the options (musl objects)
    std::vector<LinuxFinding> missing;  // libraries not found: warnings, refused with --strict
    std::vector<LinuxFinding> warnings; // foreign or damaged ELF files, static TLS
};

// Reads every ELF file of FILES and collects, in the order of FILES:
//   - objects linked against musl libc (refused);
//   - each DT_NEEDED library that is neither reachable in the folder through the object's own
//     DT_RUNPATH (or DT_RPATH without one) entries starting with $ORIGIN, nor a base library
//     (base_libraries.h), with a hint when the folder has it elsewhere;
//   - ELF files for another machine, class or byte order, and damaged ones (their libraries
//     are not checked);
//   - when MAIN_IS_LIBRARY (everything is then loaded with dlopen into the launcher's process),
//     shared libraries marked DF_STATIC_TLS, which dlopen may refuse.
LinuxFindings find_linux_problems(const std::vector<AppFile>& files, bool main_is_library);

// The checks, for build: refuses a main module with a problem, then any refused finding, then
// with STRICT the first missing library; otherwise prints one warning line on standard error
// for each other finding. Returns what the main module is.
LinuxMainModule check_linux_application(const std::vector<AppFile>& files, bool strict);

// The highest glibc symbol version FILE needs ("GLIBC_2.17"), "" when it needs none.
std::string glibc_needed(const ElfFile& file);

}  // namespace pack::elf

// What the packer reads from an ELF file (a Linux program, shared library or our Linux stub):
// its class, byte order, machine and type, its segments and sections, and what its dynamic
// section says (the libraries it needs, where it looks for them, its flags, its symbol
// versions, whether it exports run_code). Works on bytes only, no file access.
//
// Every read is checked against the bytes given: a damaged or hostile file yields a problem
// text, never a read outside the buffer, and the work is bounded by the file's size. Only
// 64-bit little-endian files are read beyond their identification: the Linux target runs
// x86-64, and a file of another class or byte order is refused for that alone.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pack/block_reader.h"

namespace pack::elf {

constexpr uint8_t kClass32 = 1;
constexpr uint8_t kClass64 = 2;
constexpr uint8_t kLittleEndian = 1;
constexpr uint16_t kTypeRelocatable = 1;
constexpr uint16_t kTypeExecutable = 2;
constexpr uint16_t kTypeShared = 3;
constexpr uint16_t kMachineX86_64 = 62;
constexpr uint32_t kSegmentLoad = 1;
constexpr uint32_t kSegmentDynamic = 2;
constexpr uint32_t kSegmentInterpreter = 3;
constexpr uint32_t kSectionNoBits = 8;
constexpr uint32_t kSectionDynamicSymbols = 11;
constexpr uint64_t kSectionAlloc = 2;
constexpr uint64_t kFlagStaticTls = 0x10;  // DF_STATIC_TLS in DT_FLAGS

// The sizes of the headers of a 64-bit file.
constexpr uint64_t kFileHeaderSize = 64;
constexpr uint64_t kSegmentHeaderSize = 56;
constexpr uint64_t kSectionHeaderSize = 64;

struct Segment {
    uint32_t type = 0;
    uint32_t flags = 0;
    uint64_t offset = 0, vaddr = 0, filesz = 0, memsz = 0, align = 0;
    uint64_t header_at = 0;  // the file offset of its program header
};

struct Section {
    std::string name;
    uint32_t type = 0;
    uint64_t flags = 0, addr = 0, offset = 0, size = 0, addralign = 0;
    uint32_t link = 0;
    uint64_t header_at = 0;  // the file offset of its section header
};

// A symbol version a file needs, as its VERNEED table names it: "GLIBC_2.17" from "libc.so.6".
struct VersionNeed {
    std::string file;
    std::string version;
};

struct ElfFile {
    enum Status {
        kNotElf,   // no "\x7fELF" identification: some other kind of file
        kDamaged,  // ELF, but headers or tables that do not hold together
        kElf,
    };
    Status status = kNotElf;
    std::string problem;  // kDamaged: what is wrong

    uint8_t elf_class = 0;  // kClass32, kClass64, or another value
    uint8_t encoding = 0;   // kLittleEndian, or 2 (big-endian), or another value
    // The rest only for a 64-bit little-endian file.
    uint16_t type = 0;
    uint16_t machine = 0;
    uint64_t section_table = 0;  // e_shoff
    std::vector<Segment> segments;
    std::vector<Section> sections;  // empty when the file has no section headers
    std::string interpreter;        // PT_INTERP's text, "" without one

    // From the dynamic section; empty without one.
    std::vector<std::string> needed;  // DT_NEEDED, in file order
    std::string runpath;              // DT_RUNPATH
    std::string rpath;                // DT_RPATH
    bool has_runpath = false;
    uint64_t flags = 0;    // DT_FLAGS
    uint64_t flags_1 = 0;  // DT_FLAGS_1
    std::vector<VersionNeed> version_needs;
    std::vector<std::string> exports;  // defined, global or weak, default-visibility dynamic symbols
};

// Whether BYTES start with the ELF identification.
bool starts_as_elf(ByteView bytes);

// Reads FILE. The dynamic symbols are read only when WANT_EXPORTS (a large library has tens of
// thousands).
ElfFile read_elf_file(ByteView file, bool want_exports);

// A program the system starts (an executable, or a position-independent one: it names an
// interpreter), not a library a process loads.
bool is_program(const ElfFile& file);

// "x86-64", "x86", "ARM64", ... or "machine N".
std::string machine_name(uint16_t machine);

// What keeps FILE (read as kElf) from running on x86-64 Linux with glibc, as a problem text
// ("is a 32-bit ELF file", "is an ELF file for ARM64", ...), or "" when nothing does.
std::string target_problem(const ElfFile& file);

// The highest "GLIBC_X.Y[.Z]" version among VERSIONS, or "" when there is none.
std::string highest_glibc_version(const std::vector<VersionNeed>& versions);

// Compares two "GLIBC_X.Y[.Z]" texts by their numbers: < 0, 0, > 0.
int compare_glibc_versions(const std::string& a, const std::string& b);

}  // namespace pack::elf

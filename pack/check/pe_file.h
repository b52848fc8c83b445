// What the pack-time checks read from a PE file (a Windows program or library): the kind of
// image, the names it exports, the DLLs it imports. Works on bytes only, no file access.
//
// Every read is checked against the bytes given: a damaged or hostile file yields a problem
// text, never a read outside the buffer, and the work is bounded by the file's size.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pack/block_reader.h"

namespace pack {

constexpr uint32_t kMachineI386 = 0x14c;
constexpr uint32_t kMachineAmd64 = 0x8664;
constexpr uint32_t kMachineArm64 = 0xaa64;

// IMAGE_OPTIONAL_HEADER.Subsystem of a program with windows and of a console program.
constexpr uint32_t kSubsystemGui = 2;
constexpr uint32_t kSubsystemConsole = 3;

struct PeImport {
    std::string dll;    // as the file spells it
    bool delay_loaded;  // from the delay-load table: loaded at the first call, not at start
};

struct PeFile {
    enum Status {
        kNotPe,    // no "MZ" header leading to a "PE\0\0" signature: some other kind of file
        kDamaged,  // a PE signature, but headers or tables that do not hold together
        kPe,
    };
    Status status = kNotPe;
    std::string problem;  // kDamaged: what is wrong, e.g. "import table lies outside the file"

    uint32_t machine = 0;    // IMAGE_FILE_HEADER.Machine
    bool pe32_plus = false;  // optional header magic 0x20b (64-bit), else 0x10b
    bool dll = false;        // IMAGE_FILE_DLL
    uint32_t subsystem = 0;  // IMAGE_OPTIONAL_HEADER.Subsystem
    std::vector<std::string> exports;  // the export name table; filled only when asked for
    std::vector<PeImport> imports;     // import table, then delay-load table, in file order
};

// Whether BYTES start as a PE file: "MZ", and at the offset its DOS header gives, "PE\0\0".
// What the pack-time checks, list and signing take for a program or library, whatever its name.
bool starts_as_pe(ByteView bytes);

// Reads FILE. Exports are read only when WANT_EXPORTS (a large library has tens of thousands).
PeFile read_pe_file(ByteView file, bool want_exports);

// Whether PE is a program the launcher starts as it is: no DLL, for x86-64 (PE32+) or x86
// (PE32), with windows or for the console.
bool is_startable_program(const PeFile& pe);

// "x86-64", "x86", "ARM64", ... or "machine 0x1234".
std::string machine_name(uint32_t machine);

}  // namespace pack

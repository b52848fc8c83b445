// The launcher stub as the packer reads it, and the layout of the executable made from it:
// the stub's bytes unchanged except for its headers, then two new sections,
//
//   .rsrc   manifest and icon resources, from where the stub's data ends, zero-filled up to
//           the next 4 KiB boundary of the file (VirtualSize = that whole length)
//   .tvpay  the payload block, exactly its bytes (VirtualSize = the block's length), on a
//           4 KiB boundary of the file
//   .tvcfg  only when the executable carries settings for the launcher (--extract-dir): their
//           bytes (VirtualSize = their length), right after the payload's raw data
//
// each at the next SectionAlignment boundary in memory, with nothing after the last one. Every
// byte of the file is then header or section data: Authenticode verifiers that hash section
// by section get the digest a signing tool computes over the file as it lies. Only stubs that
// keep this simple and checkable are taken: x86-64 PE32+ executables whose sections are
// contiguous in memory and in the file and whose file ends with the raw data of its last
// section (no symbol table, no certificate, no overlay), with no resources yet and room for
// two more section headers before the first section's data.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace pack::exe {

constexpr char kPayloadSectionName[8] = {'.', 't', 'v', 'p', 'a', 'y', 0, 0};
constexpr char kResourceSectionName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
constexpr char kSettingsSectionName[8] = {'.', 't', 'v', 'c', 'f', 'g', 0, 0};
// IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ
constexpr uint32_t kReadOnlyDataCharacteristics = 0x40000040u;
// Images must stay below 2 GiB: PE fields hold sizes and offsets as 32-bit values that the
// system and many tools treat as signed.
constexpr uint64_t kMaxImageSize = 0x80000000u;

struct StubImage {
    std::vector<uint8_t> bytes;    // the whole stub file
    uint32_t optional_header = 0;  // file offset of the optional header
    uint32_t section_table = 0;    // file offset of the section table
    uint32_t sections = 0;
    uint32_t file_alignment = 0;
    uint32_t section_alignment = 0;
    uint32_t image_size = 0;       // SizeOfImage, checked against the sections
    std::string what;              // the stub's name in messages
};

// Checks the stub file's bytes; refuses, as PackError "WHAT: PROBLEM", anything that is not a
// PE32+ x86-64 executable laid out as above (truncated headers, sections out of bounds or out
// of order, data after the last section, ...).
StubImage parse_stub(std::vector<uint8_t> bytes, const std::string& what);

// Where the new sections go. Offsets are file offsets, RVAs relative to the image base.
struct ExeLayout {
    uint32_t resource_size = 0;      // the resource tree, what the resource directory entry covers
    uint32_t resource_rva = 0;
    uint32_t resource_offset = 0;
    uint32_t resource_raw_size = 0;  // up to payload_offset; also the section's VirtualSize
    uint64_t payload_size = 0;
    uint32_t payload_rva = 0;
    uint32_t payload_offset = 0;
    uint32_t payload_raw_size = 0;   // payload_size rounded up to FileAlignment
    uint32_t settings_size = 0;      // 0: no .tvcfg section
    uint32_t settings_rva = 0;
    uint32_t settings_offset = 0;
    uint32_t settings_raw_size = 0;  // settings_size rounded up to FileAlignment
    uint32_t image_size = 0;         // new SizeOfImage
    uint64_t file_size = 0;
};

// The layout for a block of PAYLOAD_SIZE bytes, a resource section of RESOURCE_SIZE bytes and
// SETTINGS_SIZE bytes of settings (0: none). Refuses (naming BLOCK_WHAT) an empty block and one
// too large for an image, and a stub without room for the third section header settings need.
ExeLayout plan_exe(const StubImage& stub, uint64_t payload_size, uint32_t resource_size, const std::string& block_what,
                   uint32_t settings_size = 0);

// The stub's bytes with the headers of the new executable: two more section headers (.rsrc,
// then .tvpay, then .tvcfg when there are settings: loaders want the table in address order),
// the resource directory entry, SizeOfImage, SizeOfInitializedData, and CheckSum 0 (see
// set_checksum).
//
// CONSOLE sets the Subsystem field to the console subsystem; the stub's code stays as it is.
// That is enough because the stub's C runtime start-up does not depend on the field: the
// linker picked its entry point (mingw's WinMainCRTStartup for the GUI stub) once, and that
// entry point runs the same start-up whatever the field says (it fills __argc and __wargv,
// tells msvcrt the program is a GUI program and calls wWinMain). What the field changes is
// the system's treatment of the process: a console subsystem program is attached to its
// parent's console, or gets a new one, and has its standard handles from it; shells wait for
// it; console control events reach it.
std::vector<uint8_t> exe_headers(const StubImage& stub, const ExeLayout& layout, bool console);

// File offset of the CheckSum field, in the stub and in the new executable alike.
uint32_t checksum_offset(const StubImage& stub);

}  // namespace pack::exe

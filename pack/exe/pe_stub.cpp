/*
 * Checks a launcher stub, then plans and writes the headers of the executable built from it.
 * parse_stub validates the stub's PE32+ headers and section layout and returns a StubImage holding
 * the bytes plus the offsets and alignments read from them. plan_exe uses that image to place the
 * .rsrc, .tvpay and optional .tvcfg sections after the stub's data, in the file and in memory.
 * exe_headers then copies the stub bytes and patches their headers to describe that ExeLayout.
 * Stub problems go through refuse, block problems straight through fail.
 */
#include "pack/exe/pe_stub.h"

#include <string.h>

#include <algorithm>

#include "pack/error.h"
#include "pack/exe/le.h"
#include "pack/exe/pe_format.h"

namespace pack::exe {

namespace {

using namespace pe;

// The system loads at most 96 sections.
constexpr uint32_t kMaxSections = 96;
// The .rsrc and .tvpay sections that every executable gets; the optional .tvcfg section is checked
// separately in plan_exe.
constexpr uint32_t kNewSections = 2;

// Every stub problem reads "WHAT: not a usable launcher stub: PROBLEM". It never returns, so
// callers use it as a guard without an else.
[[noreturn]] void refuse(const std::string& what, const std::string& problem) {
    fail(what, "not a usable launcher stub: " + problem);
}

// v & (v - 1) clears the lowest set bit, leaving zero only when exactly one bit was set: 4096 &
// 4095 is 0, while 4608 & 4607 is 4096. Zero is excluded on its own because 0 & (0 - 1) is also 0.
bool power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Builds lowercase hex from the low nibble up, inserting each digit at the front: 300 gives "c",
// then "2c", then "12c", so the result is "0x12c". The do-while makes 0 print as "0x0".
std::string hex(uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), digits[v & 15]);
        v >>= 4;
    } while (v);
    return "0x" + out;
}

// Keeps the name's leading printable ASCII bytes and stops at the first NUL or other byte. An
// 8-byte ".text\0\0\0" in the third header gives "section 3 (.text)", and a name with no printable
// start gives just "section 3".
std::string section_label(const uint8_t* header, uint32_t index) {
    std::string name;
    for (int i = 0; i < 8 && header[i] >= 0x20 && header[i] < 0x7f; ++i) name += static_cast<char>(header[i]);
    return "section " + std::to_string(index + 1) + (name.empty() ? "" : " (" + name + ")");
}

// Data directory entries are 8 bytes (address, size) each, starting at kOptDataDirectories in the
// PE32+ optional header; index 4 is at optional_header + 112 + 32. The entry exists only where
// parse_stub checked that NumberOfRvaAndSizes covers it.
uint32_t data_directory_offset(const StubImage& stub, uint32_t index) {
    return stub.optional_header + kOptDataDirectories + index * 8;
}

// The whole 40-byte header is zeroed first, so every field not set below stays zero. The 8-byte
// name is copied as it is, and VirtualSize is cut to 32 bits, which plan_exe's 2 GiB limit keeps
// in range.
void put_section_header(uint8_t* at, const char (&name)[8], uint64_t virtual_size, uint32_t rva, uint32_t raw_size,
                        uint32_t raw_offset) {
    memset(at, 0, kSectionHeaderSize);
    memcpy(at, name, 8);
    put32(at + kSecVirtualSize, static_cast<uint32_t>(virtual_size));
    put32(at + kSecVirtualAddress, rva);
    put32(at + kSecSizeOfRawData, raw_size);
    put32(at + kSecPointerToRawData, raw_offset);
    put32(at + kSecCharacteristics, kReadOnlyDataCharacteristics);
}

}  // namespace

// Each check reads only bytes that the earlier checks showed lie in the file, and the first
// failure refuses.
StubImage parse_stub(std::vector<uint8_t> bytes, const std::string& what) {
    const uint64_t size = bytes.size();
    const uint8_t* p = bytes.data();
    // The 64-byte DOS header must be there before e_lfanew at 0x3c is read.
    if (size < kDosHeaderSize || p[0] != 'M' || p[1] != 'Z') refuse(what, "not a Windows executable (no MZ header)");
    uint64_t pe = get32(p + 0x3c);
    // pe is at most 2^32 - 1 and held in 64 bits, so this sum cannot wrap.
    if (pe + 4 + kCoffHeaderSize > size) refuse(what, "truncated: PE header past the end of the file");
    if (memcmp(p + pe, "PE\0\0", 4) != 0) refuse(what, "not a PE image (no PE signature)");
    const uint8_t* coff = p + pe + 4;
    uint32_t machine = get16(coff);
    if (machine != kMachineAmd64) refuse(what, "built for machine " + hex(machine) + ", not x86-64");
    uint32_t sections = get16(coff + 2);
    // Both PointerToSymbolTable and NumberOfSymbols must be zero.
    if (get32(coff + 8) != 0 || get32(coff + 12) != 0) refuse(what, "carries a COFF symbol table (not stripped)");
    uint32_t optional_size = get16(coff + 16);
    uint32_t characteristics = get16(coff + 18);
    if (!(characteristics & kFileExecutableImage) || (characteristics & kFileDll)) refuse(what, "not an executable image");

    uint64_t opt = pe + 4 + kCoffHeaderSize;
    // At least two bytes, so that Magic can be read.
    if (optional_size < 2 || opt + optional_size > size) refuse(what, "truncated: optional header past the end of the file");
    if (get16(p + opt) != kMagicPe32Plus) refuse(what, "not a PE32+ (64-bit) image");
    if (optional_size < kOptDataDirectories) refuse(what, "optional header too short");
    uint32_t directories = get32(p + opt + kOptNumberOfRvaAndSizes);
    // Entries 2 and 4 are read later, so the table must hold at least five. The 64-bit product
    // keeps a huge count from wrapping.
    if (directories <= kDirSecurity || kOptDataDirectories + uint64_t{directories} * 8 > optional_size) {
        refuse(what, "data directory table missing or inconsistent");
    }

    StubImage stub;
    stub.optional_header = static_cast<uint32_t>(opt);
    stub.section_table = static_cast<uint32_t>(opt + optional_size);
    stub.sections = sections;
    stub.section_alignment = get32(p + opt + kOptSectionAlignment);
    stub.file_alignment = get32(p + opt + kOptFileAlignment);
    stub.image_size = get32(p + opt + kOptSizeOfImage);
    uint32_t header_size = get32(p + opt + kOptSizeOfHeaders);
    const uint32_t fa = stub.file_alignment, sa = stub.section_alignment;

    // FileAlignment must be a power of two from 512 to 65536, and SectionAlignment a power of two
    // of at least 4096 and not below FileAlignment.
    if (!power_of_two(fa) || fa < 512 || fa > 65536) refuse(what, "file alignment " + hex(fa) + " is invalid");
    if (!power_of_two(sa) || sa < 4096 || sa < fa) refuse(what, "section alignment " + hex(sa) + " is unsupported");
    // SizeOfHeaders bounds both the section table and where the first section's data may start.
    if (header_size % fa != 0 || header_size > size) refuse(what, "size of headers " + hex(header_size) + " is invalid");
    if (sections == 0) refuse(what, "has no sections");
    uint64_t table_end = uint64_t{stub.section_table} + uint64_t{sections} * kSectionHeaderSize;
    if (table_end > header_size) refuse(what, "truncated: section table past the end of the headers");

    // Sections in file order and memory order, without gaps in memory, data inside the file.
    uint64_t next_rva = align_up(header_size, sa);
    // raw_end is the end of the file data covered so far: first the headers, then each section's
    // raw data. The checks below force each section's data to start exactly there.
    uint64_t raw_end = header_size;
    for (uint32_t i = 0; i < sections; ++i) {
        const uint8_t* h = p + stub.section_table + i * kSectionHeaderSize;
        std::string label = section_label(h, i);
        // A stub that is already packed, or that has its own .rsrc section, would clash with the
        // sections plan_exe adds.
        if (memcmp(h, kPayloadSectionName, 8) == 0) refuse(what, "already carries a payload (.tvpay section)");
        if (memcmp(h, kResourceSectionName, 8) == 0) refuse(what, "already has a .rsrc section");
        uint64_t virtual_size = get32(h + kSecVirtualSize);
        uint64_t rva = get32(h + kSecVirtualAddress);
        uint64_t raw_size = get32(h + kSecSizeOfRawData);
        uint64_t raw_at = get32(h + kSecPointerToRawData);
        if (rva != next_rva) refuse(what, label + " is not where the previous one ends in memory");
        // A section's memory size is its VirtualSize, or its SizeOfRawData when VirtualSize is
        // zero.
        uint64_t extent = virtual_size != 0 ? virtual_size : raw_size;
        if (extent == 0) refuse(what, label + " is empty");
        next_rva = align_up(rva + extent, sa);
        // A section with no file data still takes memory but leaves raw_end unchanged.
        if (raw_size == 0) continue;
        if (raw_size % fa != 0 || raw_at % fa != 0) refuse(what, label + " data is not aligned to the file alignment");
        if (raw_at < raw_end) refuse(what, label + " data overlaps the headers or the previous section");
        if (raw_at + raw_size > size) refuse(what, label + " data runs past the end of the file (truncated)");
        // Bytes outside every section would be hashed differently by Authenticode verifiers that
        // go section by section and by signing tools that read the file as it lies.
        if (raw_at > raw_end) {
            refuse(what, label + " data leaves " + std::to_string(raw_at - raw_end) +
                             " bytes before it that belong to no section");
        }
        raw_end = raw_at + raw_size;
    }
    // SizeOfImage must equal the aligned end of the last section, because plan_exe takes it as the
    // new .rsrc section's RVA.
    if (stub.image_size != next_rva) refuse(what, "size of image " + hex(stub.image_size) + " does not match its sections");
    uint32_t entry = get32(p + opt + kOptEntryPoint);
    if (entry >= stub.image_size) refuse(what, "entry point lies outside the image");
    StubImage& s = stub;
    // Before the overlay check: a signing tool appends the certificate table after the last
    // section, and "signed" is what the user needs to hear.
    if (get32(p + data_directory_offset(s, kDirSecurity)) != 0 || get32(p + data_directory_offset(s, kDirSecurity) + 4) != 0) {
        refuse(what,
               "is signed (has a certificate table): a launcher stub must be unsigned; sign the packed executable "
               "instead");
    }
    // Since the sections' data follows the headers without gaps, raw_end is the end of the last
    // section's data, and any byte past it is an overlay.
    if (size > raw_end) {
        refuse(what, "has " + std::to_string(size - raw_end) + " bytes after its last section (overlay or signature)");
    }
    // The resource entry must be empty because exe_headers points it at the new .rsrc section.
    if (get32(p + data_directory_offset(s, kDirResource)) != 0 || get32(p + data_directory_offset(s, kDirResource) + 4) != 0) {
        refuse(what, "already has resources");
    }
    if (sections + kNewSections > kMaxSections) refuse(what, "has too many sections to add two");
    uint64_t new_table_end = table_end + kNewSections * kSectionHeaderSize;
    // The new headers go right after the existing table. They must still lie inside SizeOfHeaders,
    // before any section data.
    if (new_table_end > header_size) refuse(what, "has no room in its headers for two more section headers");
    // That space must also be all zero, so that writing the new headers overwrites nothing.
    for (uint64_t at = table_end; at < new_table_end; ++at) {
        if (p[at] != 0) refuse(what, "the space after its section table is in use");
    }
    // The vector is taken over only after every check has passed; p read from it up to here.
    stub.bytes = std::move(bytes);
    stub.what = what;
    return stub;
}

// The payload starts on a page boundary of the file as well as of the image, so that a loader
// can map it from the file instead of copying it: wine copies a section whose file offset is
// not page-aligned into private memory, the whole block into both processes.
constexpr uint64_t kPageSize = 4096;

ExeLayout plan_exe(const StubImage& stub, uint64_t payload_size, uint32_t resource_size, const std::string& block_what,
                   uint32_t settings_size) {
    if (payload_size == 0) fail(block_what, "block is empty");
    const uint32_t fa = stub.file_alignment, sa = stub.section_alignment;
    // The resources come first, right after the stub's last section data (so at a multiple of
    // FileAlignment), and take the fill up to the payload's page into their section: no byte of
    // the file lies outside a section. Their VirtualSize covers the fill as well, so no raw data
    // reaches past its section's memory, whatever a loader makes of that.
    uint64_t resource_offset = stub.bytes.size();
    // Rounding to the larger of a page and FileAlignment puts the payload on both kinds of
    // boundary. Example: a 24576-byte stub with FileAlignment 512 and 1000 resource bytes gives
    // align_up(25576, 4096) = 28672, so resource_raw is 4096, fill included.
    uint64_t payload_offset = align_up(resource_offset + resource_size, std::max<uint64_t>(kPageSize, fa));
    uint64_t resource_raw = payload_offset - resource_offset;
    // The new sections start where the stub's image ends, which parse_stub showed is the aligned
    // end of its last section.
    uint64_t resource_rva = stub.image_size;
    // The .rsrc section spans resource_raw bytes of memory. With SizeOfImage 36864 and 4096 raw
    // bytes, payload_rva is 40960.
    uint64_t payload_rva = align_up(resource_rva + resource_raw, sa);
    uint64_t payload_raw = align_up(payload_size, fa);
    // Raw sizes round to FileAlignment and memory to SectionAlignment. A 10000-byte payload takes
    // 10240 raw bytes and makes SizeOfImage align_up(50960, 4096) = 53248; the file is then 28672
    // + 10240 = 38912 bytes.
    uint64_t image_size = align_up(payload_rva + payload_size, sa);
    uint64_t file_size = payload_offset + payload_raw;
    // Settings go last, so that an executable without them is laid out exactly as before.
    uint64_t settings_rva = image_size;
    uint64_t settings_offset = file_size;
    uint64_t settings_raw = align_up(settings_size, fa);
    if (settings_size > 0) {
        image_size = align_up(settings_rva + settings_size, sa);
        file_size = settings_offset + settings_raw;
        // Settings need a third header after the stub's sections and the two new ones. parse_stub
        // checked only two free slots, so the loop checks that the last 40 bytes of this one are
        // zero.
        uint64_t table_end = uint64_t{stub.section_table} + (stub.sections + kNewSections + 1) * kSectionHeaderSize;
        uint32_t header_size = get32(stub.bytes.data() + stub.optional_header + kOptSizeOfHeaders);
        bool room = table_end <= header_size;
        for (uint64_t at = table_end - kSectionHeaderSize; room && at < table_end; ++at) room = stub.bytes[at] == 0;
        if (!room || stub.sections + kNewSections + 1 > kMaxSections) {
            refuse(stub.what, "has no room in its headers for the section that holds --extract-dir");
        }
    }
    // This check runs in 64 bits before the narrowing casts below, so every stored offset, RVA and
    // size fits in uint32_t.
    if (image_size >= kMaxImageSize || file_size >= kMaxImageSize) {
        fail(block_what, "block is too large to go into an executable (" + std::to_string(payload_size) +
                             " bytes; the image must stay under 2 GiB)");
    }
    ExeLayout layout;
    layout.resource_size = resource_size;
    layout.resource_rva = static_cast<uint32_t>(resource_rva);
    layout.resource_offset = static_cast<uint32_t>(resource_offset);
    layout.resource_raw_size = static_cast<uint32_t>(resource_raw);
    layout.payload_size = payload_size;
    layout.payload_rva = static_cast<uint32_t>(payload_rva);
    layout.payload_offset = static_cast<uint32_t>(payload_offset);
    layout.payload_raw_size = static_cast<uint32_t>(payload_raw);
    // Without settings the settings fields stay zero, which exe_headers reads as "no .tvcfg
    // section".
    if (settings_size > 0) {
        layout.settings_size = settings_size;
        layout.settings_rva = static_cast<uint32_t>(settings_rva);
        layout.settings_offset = static_cast<uint32_t>(settings_offset);
        layout.settings_raw_size = static_cast<uint32_t>(settings_raw);
    }
    layout.image_size = static_cast<uint32_t>(image_size);
    layout.file_size = file_size;
    return layout;
}

std::vector<uint8_t> exe_headers(const StubImage& stub, const ExeLayout& layout, bool console) {
    std::vector<uint8_t> out = stub.bytes;
    uint8_t* p = out.data();
    // The COFF header lies directly before the optional header, so NumberOfSections is at coff +
    // 2.
    uint8_t* coff = p + stub.optional_header - kCoffHeaderSize;
    uint8_t* opt = p + stub.optional_header;
    // Without CONSOLE the stub's own Subsystem value is kept.
    if (console) put16(opt + kOptSubsystem, kSubsystemWindowsConsole);
    uint32_t settings_sections = layout.settings_size > 0 ? 1 : 0;
    put16(coff + 2, stub.sections + kNewSections + settings_sections);
    // The sum is computed in 64 bits and clamped to the 32-bit field; settings_raw_size is zero
    // when there are no settings.
    uint64_t initialized = uint64_t{get32(opt + kOptSizeOfInitializedData)} + layout.payload_raw_size +
                           layout.resource_raw_size + layout.settings_raw_size;
    put32(opt + kOptSizeOfInitializedData, static_cast<uint32_t>(std::min<uint64_t>(initialized, 0xffffffffu)));
    put32(opt + kOptSizeOfImage, layout.image_size);
    // A zero CheckSum field is also what the PE checksum computation assumes for that field.
    put32(opt + kOptCheckSum, 0);
    // The directory entry covers only resource_size, the tree itself, not the fill that the
    // section also holds.
    uint8_t* resource_dir = p + data_directory_offset(stub, kDirResource);
    put32(resource_dir, layout.resource_rva);
    put32(resource_dir + 4, layout.resource_size);
    // This is the first slot after the stub's section headers, which parse_stub, and plan_exe for
    // a third slot, found zeroed.
    uint8_t* table_end = p + stub.section_table + stub.sections * kSectionHeaderSize;
    // VirtualSize equals the raw size here, so the fill up to the payload lies inside the
    // section's memory.
    put_section_header(table_end, kResourceSectionName, layout.resource_raw_size, layout.resource_rva,
                       layout.resource_raw_size, layout.resource_offset);
    // VirtualSize is exactly the payload length, while the raw size is the rounded one.
    put_section_header(table_end + kSectionHeaderSize, kPayloadSectionName, layout.payload_size, layout.payload_rva,
                       layout.payload_raw_size, layout.payload_offset);
    if (settings_sections > 0) {
        put_section_header(table_end + 2 * kSectionHeaderSize, kSettingsSectionName, layout.settings_size,
                           layout.settings_rva, layout.settings_raw_size, layout.settings_offset);
    }
    return out;
}

// exe_headers does not move the optional header, so the same offset holds in the stub and in the
// new executable.
uint32_t checksum_offset(const StubImage& stub) { return stub.optional_header + kOptCheckSum; }

}  // namespace pack::exe

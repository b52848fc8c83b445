/*
 * Reads from a PE file's bytes the machine, image kind, subsystem, export names, and the DLL names
 * of both the import table and the delay-load table, with every read bounded by the buffer.
 * read_pe_file checks the "MZ" and "PE\0\0" signatures, then read walks the COFF header, optional
 * header, data directories and section table. set_layout hands the header size and sections to
 * Image, whose offset_of and name_at turn RVAs into file offsets through them, so the table
 * readers must run after it. Any inconsistency throws Damaged, which read_pe_file turns into
 * status kDamaged with the problem text and no partial lists.
 */
#include "pack/check/pe_file.h"

#include <string.h>

#include <algorithm>

namespace pack {

namespace {

// These are PE/COFF sizes and values: a 20-byte COFF header, 40-byte section headers, the PE32 and
// PE32+ optional header magics, the DLL characteristic flag, data directory indexes (0 export, 1
// import, 13 delay import), and import and delay-load descriptor sizes.
constexpr uint64_t kCoffHeaderSize = 20;
constexpr uint64_t kSectionHeaderSize = 40;
constexpr uint32_t kMagicPe32 = 0x10b;
constexpr uint32_t kMagicPe32Plus = 0x20b;
constexpr uint32_t kFileDll = 0x2000;
constexpr uint32_t kDirExport = 0;
constexpr uint32_t kDirImport = 1;
constexpr uint32_t kDirDelayImport = 13;
constexpr uint64_t kImportDescriptorSize = 20;
constexpr uint64_t kDelayDescriptorSize = 32;
// A DLL name longer than this is no name the loader would look up.
constexpr uint64_t kMaxNameLength = 1024;
// Linkers write one descriptor per DLL; no real image comes near this many.
constexpr uint32_t kMaxDescriptors = 65536;
// Export ordinals are 16 bits wide, so no image can name more exports.
constexpr uint32_t kMaxExportNames = 65536;

// Thrown by every check in this file and caught only in read_pe_file.
struct Damaged {
    std::string problem;
};

struct Section {
    // All four are 64-bit, so sums such as raw_at + into cannot wrap even when the 32-bit fields
    // are near their top.
    uint64_t rva, virtual_size, raw_at, raw_size;
};

// Wraps the file's bytes with bounds-checked little-endian reads that throw Damaged past the end;
// RVA translation works only after set_layout.
class Image {
public:
    explicit Image(ByteView file) : file_(file) {}

    // The test is written as size <= file_.size - at, after at <= file_.size, so at + size is
    // never computed: at 10 with size 2^64-1 fails instead of wrapping.
    bool has(uint64_t at, uint64_t size) const { return at <= file_.size && size <= file_.size - at; }
    uint32_t u16(uint64_t at) const {
        need(at, 2);
        return file_.data[at] | (file_.data[at + 1] << 8);
    }
    uint32_t u32(uint64_t at) const {
        need(at, 4);
        const uint8_t* p = file_.data + at;
        // p[3] is widened so a byte above 0x7f shifted by 24 does not reach an int's sign bit.
        // Bytes 01 02 03 04 give 0x04030201.
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    // The low 32 bits come first, as the file stores them.
    uint64_t u64(uint64_t at) const { return u32(at) | (static_cast<uint64_t>(u32(at + 4)) << 32); }

    void set_layout(uint64_t header_size, std::vector<Section> sections) {
        header_size_ = header_size;
        sections_ = std::move(sections);
    }

    // The file offset of SIZE bytes at RVA, all of them in the file's data for one section (or
    // in the headers). WHAT names the table in the problem.
    uint64_t offset_of(uint64_t rva, uint64_t size, const char* what) const {
        uint64_t available = 0;
        uint64_t at = 0;
        if (!locate(rva, &at, &available) || size > available) {
            throw Damaged{std::string(what) + " lies outside the file"};
        }
        return at;
    }

    // The NUL-terminated name at RVA.
    std::string name_at(uint64_t rva, const char* what) const {
        uint64_t at = 0, available = 0;
        if (!locate(rva, &at, &available) || available == 0) {
            throw Damaged{std::string(what) + " lies outside the file"};
        }
        // At most 1025 bytes are searched, so a name may have 1024 characters plus its NUL. The
        // search also stops at the end of the section's data, so a name that runs on into other
        // bytes counts as unterminated.
        uint64_t limit = std::min(available, kMaxNameLength + 1);
        const void* end = memchr(file_.data + at, 0, static_cast<size_t>(limit));
        if (!end) throw Damaged{std::string(what) + " is not terminated"};
        return std::string(reinterpret_cast<const char*>(file_.data + at),
                           static_cast<const uint8_t*>(end) - (file_.data + at));
    }

private:
    void need(uint64_t at, uint64_t size) const {
        if (!has(at, size)) throw Damaged{"headers run past the end of the file"};
    }

    // Where RVA lies in the file, and how many bytes of the same section follow it there.
    bool locate(uint64_t rva, uint64_t* at, uint64_t* available) const {
        // An RVA below the header size maps to the same file offset; available stops at the header
        // size or at the file's end, whichever comes first.
        if (rva < header_size_) {
            if (rva >= file_.size) return false;
            *at = rva;
            *available = std::min(header_size_, file_.size) - rva;
            return true;
        }
        for (const Section& s : sections_) {
            // A section covers the larger of its virtual and raw sizes; the first listed section
            // containing the RVA is the one used.
            uint64_t extent = std::max(s.virtual_size, s.raw_size);
            if (rva < s.rva || rva - s.rva >= extent) continue;
            uint64_t into = rva - s.rva;
            // Bytes past the section's data in the file are zero in memory, never read here.
            uint64_t raw = std::min(s.raw_size, s.raw_at <= file_.size ? file_.size - s.raw_at : 0);
            if (into >= raw) return false;
            *at = s.raw_at + into;
            *available = raw - into;
            return true;
        }
        return false;
    }

    ByteView file_;
    uint64_t header_size_ = 0;
    std::vector<Section> sections_;
};

struct Directory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

// Offsets 24 and 32 of the 40-byte export directory hold NumberOfNames and AddressOfNames. Each
// 4-byte entry of that table is a name's RVA, resolved by name_at. The count is bounded before the
// table is located, and the table's size is computed in 64 bits.
void read_exports(const Image& image, Directory dir, PeFile& pe) {
    // An RVA of 0 means the directory is absent.
    if (dir.rva == 0) return;
    uint64_t at = image.offset_of(dir.rva, 40, "export table");
    uint32_t count = image.u32(at + 24);
    uint32_t names_rva = image.u32(at + 32);
    if (count == 0) return;
    if (count > kMaxExportNames) throw Damaged{"export table names more exports than an image can have"};
    uint64_t names = image.offset_of(names_rva, uint64_t{count} * 4, "export name table");
    pe.exports.reserve(count);
    for (uint32_t i = 0; i < count; ++i) pe.exports.push_back(image.name_at(image.u32(names + i * 4ull), "export name"));
}

void read_imports(const Image& image, Directory dir, PeFile& pe) {
    if (dir.rva == 0) return;
    for (uint32_t i = 0;; ++i) {
        // This bound stops a table whose zeroed descriptor never comes. Each descriptor is also
        // located on its own, so a table running off its section throws even sooner.
        if (i == kMaxDescriptors) throw Damaged{"import table has no end"};
        // The descriptor's RVA is summed in 64 bits, so a dir.rva near 2^32 cannot wrap to a small
        // RVA.
        uint64_t at = image.offset_of(dir.rva + uint64_t{i} * kImportDescriptorSize, kImportDescriptorSize,
                                      "import table");
        // Offset 12 of an import descriptor holds the RVA of the DLL name.
        uint32_t name = image.u32(at + 12);
        // The table ends with a zeroed descriptor; the loader stops at the first without a name.
        if (name == 0) return;
        pe.imports.push_back(PeImport{image.name_at(name, "imported DLL name"), false});
    }
}

void read_delay_imports(const Image& image, Directory dir, uint64_t image_base, PeFile& pe) {
    if (dir.rva == 0) return;
    for (uint32_t i = 0;; ++i) {
        if (i == kMaxDescriptors) throw Damaged{"delay-load table has no end"};
        uint64_t at = image.offset_of(dir.rva + uint64_t{i} * kDelayDescriptorSize, kDelayDescriptorSize,
                                      "delay-load table");
        uint32_t attributes = image.u32(at);
        // Held in 64 bits for the subtraction below; an address below image_base throws rather
        // than wrapping.
        uint64_t name = image.u32(at + 4);
        if (name == 0) return;
        // Attribute bit 0 clear: the oldest format, which holds addresses, not RVAs.
        if ((attributes & 1) == 0) {
            if (name < image_base) throw Damaged{"delay-load table holds an address outside the image"};
            // For example, image_base 0x400000 and address 0x403010 give RVA 0x3010.
            name -= image_base;
        }
        pe.imports.push_back(PeImport{image.name_at(name, "delay-loaded DLL name"), true});
    }
}

void read(Image& image, uint64_t pe_at, bool want_exports, PeFile& pe) {
    // The COFF header follows the 4-byte signature; its offsets 2, 16 and 18 hold
    // NumberOfSections, SizeOfOptionalHeader and Characteristics.
    uint64_t coff = pe_at + 4;
    pe.machine = image.u16(coff);
    uint32_t section_count = image.u16(coff + 2);
    uint32_t optional_size = image.u16(coff + 16);
    pe.dll = (image.u16(coff + 18) & kFileDll) != 0;

    uint64_t opt = coff + kCoffHeaderSize;
    // The whole declared optional header, and at least its 2-byte magic, must lie in the file
    // before any field of it is read.
    if (optional_size < 2 || !image.has(opt, optional_size)) throw Damaged{"optional header runs past the end of the file"};
    uint32_t magic = image.u16(opt);
    if (magic != kMagicPe32 && magic != kMagicPe32Plus) throw Damaged{"unknown optional header kind"};
    pe.pe32_plus = magic == kMagicPe32Plus;
    // Field offsets differ between the 32-bit and the 64-bit optional header.
    const uint64_t base_at = pe.pe32_plus ? 24 : 28, count_at = pe.pe32_plus ? 108 : 92,
                   dirs_at = pe.pe32_plus ? 112 : 96;
    // NumberOfRvaAndSizes sits just before dirs_at, so this test also makes sure that count is
    // present.
    if (optional_size < dirs_at) throw Damaged{"optional header is too short"};
    uint64_t image_base = pe.pe32_plus ? image.u64(opt + base_at) : image.u32(opt + base_at);
    // Offsets 60 and 68 are SizeOfHeaders and Subsystem, the same in both header kinds.
    uint64_t header_size = image.u32(opt + 60);
    pe.subsystem = image.u16(opt + 68);
    // The declared directory count is capped by what the header can hold: a PE32+ header of 240
    // bytes gives (240-112)/8 = 16 directories, even if it declares 100.
    uint64_t dir_count = std::min<uint64_t>(image.u32(opt + count_at), (optional_size - dirs_at) / 8);
    // An index beyond that count yields a Directory with rva 0, which the readers take as absent.
    auto directory = [&](uint32_t index) {
        Directory d;
        if (index < dir_count) {
            d.rva = image.u32(opt + dirs_at + index * 8ull);
            d.size = image.u32(opt + dirs_at + index * 8ull + 4);
        }
        return d;
    };

    // The section table follows the optional header at its declared size, not at the end of the
    // directories.
    uint64_t table = opt + optional_size;
    if (!image.has(table, uint64_t{section_count} * kSectionHeaderSize)) {
        throw Damaged{"section table runs past the end of the file"};
    }
    std::vector<Section> sections;
    for (uint32_t i = 0; i < section_count; ++i) {
        uint64_t h = table + i * kSectionHeaderSize;
        // Section header offsets 8, 12, 16 and 20 hold VirtualSize, VirtualAddress, SizeOfRawData
        // and PointerToRawData, placed into Section's rva, virtual_size, raw_at and raw_size.
        sections.push_back(Section{image.u32(h + 12), image.u32(h + 8), image.u32(h + 20), image.u32(h + 16)});
    }
    // This must come before the table readers below, which locate every RVA through this layout.
    image.set_layout(header_size, std::move(sections));

    // The import table is read before the delay-load table, which gives PeFile::imports its order.
    if (want_exports) read_exports(image, directory(kDirExport), pe);
    read_imports(image, directory(kDirImport), pe);
    read_delay_imports(image, directory(kDirDelayImport), image_base, pe);
}

}  // namespace

PeFile read_pe_file(ByteView file, bool want_exports) {
    PeFile pe;
    Image image(file);
    // Fewer than 64 bytes, or no "MZ", returns the default status kNotPe without throwing.
    if (!image.has(0, 64) || file.data[0] != 'M' || file.data[1] != 'Z') return pe;
    uint64_t pe_at = image.u32(0x3c);
    // The signature must be followed by a full 20-byte COFF header; a file that ends sooner is
    // kNotPe, not kDamaged.
    if (!image.has(pe_at, 4 + kCoffHeaderSize) || memcmp(file.data + pe_at, "PE\0\0", 4) != 0) return pe;
    try {
        read(image, pe_at, want_exports, pe);
        pe.status = PeFile::kPe;
    } catch (const Damaged& d) {
        pe.status = PeFile::kDamaged;
        pe.problem = d.problem;
        // Clears whatever the readers collected before the throw, so a damaged file carries no
        // partial lists.
        pe.exports.clear();
        pe.imports.clear();
    }
    return pe;
}

std::string machine_name(uint32_t machine) {
    switch (machine) {
    case kMachineAmd64: return "x86-64";
    case kMachineI386: return "x86";
    case kMachineArm64: return "ARM64";
    case 0x1c4: return "ARM";
    case 0x200: return "Itanium";
    case 0x5064: return "RISC-V 64";
    }
    // Hex digits are prepended from the lowest nibble up, and the do loop writes "0" for machine
    // 0. Example: 0x1234 gives "machine 0x1234".
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    do {
        hex.insert(hex.begin(), digits[machine & 15]);
        machine >>= 4;
    } while (machine);
    return "machine 0x" + hex;
}

bool starts_as_pe(ByteView bytes) {
    if (bytes.size < 64 || bytes.data[0] != 'M' || bytes.data[1] != 'Z') return false;
    const uint8_t* p = bytes.data + 0x3c;
    // pe_at is 64-bit, so pe_at + 4 cannot wrap. Unlike read_pe_file, only the 4 signature bytes
    // are needed, with no COFF header after them.
    uint64_t pe_at = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint64_t>(p[3]) << 24);
    return pe_at + 4 <= bytes.size && memcmp(bytes.data + pe_at, "PE\0\0", 4) == 0;
}

bool is_startable_program(const PeFile& pe) {
    bool x86_64 = pe.pe32_plus && pe.machine == kMachineAmd64;
    bool x86 = !pe.pe32_plus && pe.machine == kMachineI386;
    // These are the same machine and subsystem tests as program_problem in the checks, plus the
    // status kPe.
    return pe.status == PeFile::kPe && !pe.dll && (x86_64 || x86) &&
           (pe.subsystem == kSubsystemGui || pe.subsystem == kSubsystemConsole);
}

}  // namespace pack

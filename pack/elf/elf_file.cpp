/*
 * Parses a 64-bit little-endian ELF image into an ElfFile: its program headers, section headers,
 * interpreter and dynamic section, with the needed libraries, run paths, glibc version needs and,
 * on request, the exported symbols. Every read goes through Reader, whose bounds checks throw
 * Damage at the first inconsistency; read_elf_file catches it, records the problem and leaves the
 * file marked damaged. Segments and sections are read before the dynamic section, because its
 * addresses are turned into file offsets through the loadable segments and the symbol count may
 * come from the section headers. The glibc helpers then compare the version names found in the
 * version needs.
 */
#include "pack/elf/elf_file.h"

#include <string.h>

#include <algorithm>

namespace pack::elf {

namespace {

// Dynamic-section tag values as the ELF and GNU specifications number them; the code compares them
// as signed 64-bit tags.
constexpr int64_t kDynamicNull = 0;
constexpr int64_t kDynamicNeeded = 1;
constexpr int64_t kDynamicHash = 4;
constexpr int64_t kDynamicStringTable = 5;
constexpr int64_t kDynamicSymbolTable = 6;
constexpr int64_t kDynamicStringSize = 10;
constexpr int64_t kDynamicRpath = 15;
constexpr int64_t kDynamicRunpath = 29;
constexpr int64_t kDynamicFlags = 30;
constexpr int64_t kDynamicGnuHash = 0x6ffffef5;
constexpr int64_t kDynamicFlags1 = 0x6ffffffb;
constexpr int64_t kDynamicVersionNeed = 0x6ffffffe;
constexpr int64_t kDynamicVersionNeedCount = 0x6fffffff;
// Size of one ELF64 symbol entry: name (4 bytes), info, other, section index (2), value (8) and
// size (8).
constexpr uint64_t kSymbolSize = 24;

// A damaged file: the reader stops at the first thing that does not hold together.
struct Damage {
    std::string problem;
};

// Reads little-endian integers and strings from the image, throwing Damage rather than reading
// past its end.
class Reader {
public:
    explicit Reader(ByteView bytes) : bytes_(bytes) {}

    uint64_t get(uint64_t at, int width, const char* what) const {
        // Written as two comparisons so that at + width cannot overflow; a read of width 2 at size
        // - 1 fails, one at size - 2 succeeds.
        if (at > bytes_.size || static_cast<uint64_t>(width) > bytes_.size - at) {
            throw Damage{std::string(what) + " lies outside the file"};
        }
        uint64_t value = 0;
        // Assembles from the last byte down, so bytes 34 12 at AT read as 0x1234.
        for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes_.data[at + i];
        return value;
    }
    uint16_t u16(uint64_t at, const char* what) const { return static_cast<uint16_t>(get(at, 2, what)); }
    uint32_t u32(uint64_t at, const char* what) const { return static_cast<uint32_t>(get(at, 4, what)); }
    uint64_t u64(uint64_t at, const char* what) const { return get(at, 8, what); }

    // The zero-terminated text at AT, which must end before LIMIT.
    std::string text(uint64_t at, uint64_t limit, const char* what) const {
        // A string table claiming to extend past the file is cut at the file's end, so memchr
        // never reads beyond the image.
        limit = std::min<uint64_t>(limit, bytes_.size);
        if (at >= limit) throw Damage{std::string(what) + " lies outside its string table"};
        const void* end = memchr(bytes_.data + at, 0, limit - at);
        if (!end) throw Damage{std::string(what) + " runs past the end of its string table"};
        return std::string(reinterpret_cast<const char*>(bytes_.data + at), static_cast<const char*>(end));
    }

    // Checks that COUNT entries of SIZE bytes from AT lie inside the file.
    void check_table(uint64_t at, uint64_t count, uint64_t size, const char* what) const {
        // Divides instead of multiplying so a huge COUNT cannot wrap count * size into a small,
        // passing value; SIZE 0 checks only AT.
        if (at > bytes_.size || (size != 0 && count > (bytes_.size - at) / size)) {
            throw Damage{std::string(what) + " runs past the end of the file"};
        }
    }

    ByteView bytes() const { return bytes_; }

private:
    ByteView bytes_;
};

// The file offset of the virtual address VADDR, through the loadable segment that maps it.
uint64_t offset_of(const ElfFile& file, uint64_t vaddr, const char* what) {
    for (const Segment& segment : file.segments) {
        // Only the file-backed part (filesz) counts, so an address in a segment's zero-filled tail
        // (memsz beyond filesz) is not found. Example: vaddr 0x400000, offset 0x1000, filesz
        // 0x2000 maps 0x400100 to 0x1100.
        if (segment.type == kSegmentLoad && vaddr >= segment.vaddr && vaddr - segment.vaddr < segment.filesz) {
            return segment.offset + (vaddr - segment.vaddr);
        }
    }
    throw Damage{std::string(what) + " is at an address no segment of the file holds"};
}

void read_segments(const Reader& r, ElfFile& file) {
    // ELF64 header fields: e_phoff at 32, e_phentsize at 54, e_phnum at 56.
    uint64_t table = r.u64(32, "program header table");
    uint16_t entry_size = r.u16(54, "program header size");
    uint16_t count = r.u16(56, "program header count");
    // With no program headers the entry size is not checked, since nothing is read with it.
    if (count == 0) return;
    if (entry_size != kSegmentHeaderSize) throw Damage{"program headers have an unexpected size"};
    r.check_table(table, count, kSegmentHeaderSize, "program header table");
    for (uint16_t i = 0; i < count; ++i) {
        uint64_t at = table + i * kSegmentHeaderSize;
        Segment s;
        s.header_at = at;
        s.type = r.u32(at, "program header");
        s.flags = r.u32(at + 4, "program header");
        s.offset = r.u64(at + 8, "program header");
        s.vaddr = r.u64(at + 16, "program header");
        s.filesz = r.u64(at + 32, "program header");
        s.memsz = r.u64(at + 40, "program header");
        s.align = r.u64(at + 48, "program header");
        // Only loadable segments must lie inside the file; other types are kept unchecked here and
        // checked where they are used.
        if (s.type == kSegmentLoad && (s.offset > r.bytes().size || s.filesz > r.bytes().size - s.offset)) {
            throw Damage{"a loadable segment runs past the end of the file"};
        }
        file.segments.push_back(s);
    }
}

void read_sections(const Reader& r, ElfFile& file) {
    uint64_t table = file.section_table;
    // ELF64 header fields: e_shentsize at 58, e_shnum at 60, e_shstrndx at 62.
    uint16_t entry_size = r.u16(58, "section header size");
    uint16_t count = r.u16(60, "section header count");
    uint16_t names_index = r.u16(62, "section name table index");
    if (table == 0 || count == 0) return;
    if (entry_size != kSectionHeaderSize) throw Damage{"section headers have an unexpected size"};
    r.check_table(table, count, kSectionHeaderSize, "section header table");
    std::vector<uint32_t> name_offsets;
    for (uint16_t i = 0; i < count; ++i) {
        uint64_t at = table + i * kSectionHeaderSize;
        Section s;
        s.header_at = at;
        // Name offsets are kept aside and resolved only after every header is read, because the
        // name table may be any of the sections, including a later one.
        name_offsets.push_back(r.u32(at, "section header"));
        s.type = r.u32(at + 4, "section header");
        s.flags = r.u64(at + 8, "section header");
        s.addr = r.u64(at + 16, "section header");
        s.offset = r.u64(at + 24, "section header");
        s.size = r.u64(at + 32, "section header");
        s.link = r.u32(at + 40, "section header");
        s.addralign = r.u64(at + 48, "section header");
        // SHT_NOBITS sections occupy no bytes in the file, so their offset and size are not held
        // to its length.
        if (s.type != kSectionNoBits && (s.offset > r.bytes().size || s.size > r.bytes().size - s.offset)) {
            throw Damage{"a section runs past the end of the file"};
        }
        file.sections.push_back(s);
    }
    if (names_index >= count) return;  // no names: sections stay nameless
    const Section& names = file.sections[names_index];
    for (uint16_t i = 0; i < count; ++i) {
        file.sections[i].name = r.text(names.offset + name_offsets[i], names.offset + names.size, "a section name");
    }
}

// The number of dynamic symbols: from the section headers where there are any (strip keeps
// them), else from the hash tables, which the loader itself uses.
uint64_t dynamic_symbol_count(const Reader& r, const ElfFile& file, uint64_t hash, uint64_t gnu_hash) {
    for (const Section& s : file.sections) {
        if (s.type == kSectionDynamicSymbols) return s.size / kSymbolSize;
    }
    // The classic hash table's second word, nchain, equals the number of symbols.
    if (hash != 0) return r.u32(offset_of(file, hash, "the hash table") + 4, "the hash table");
    if (gnu_hash == 0) return 0;
    // The GNU hash table: the highest symbol a bucket starts, then its chain up to the entry
    // with the low bit set.
    uint64_t at = offset_of(file, gnu_hash, "the GNU hash table");
    // GNU hash header: bucket count, index of the first hashed symbol, count of 8-byte Bloom
    // words, then the Bloom shift, which makes the header 16 bytes.
    uint32_t buckets = r.u32(at, "the GNU hash table");
    uint32_t first = r.u32(at + 4, "the GNU hash table");
    uint32_t bloom = r.u32(at + 8, "the GNU hash table");
    uint64_t bucket_at = at + 16 + uint64_t{bloom} * 8;
    r.check_table(bucket_at, buckets, 4, "the GNU hash table");
    uint32_t last = 0;
    for (uint32_t i = 0; i < buckets; ++i) last = std::max(last, r.u32(bucket_at + i * 4, "the GNU hash table"));
    // All buckets empty or starting below FIRST: only the unhashed symbols before FIRST exist.
    if (last < first) return first;
    uint64_t chain_at = bucket_at + uint64_t{buckets} * 4;
    // Has no bound of its own: it ends either at a chain entry with the low bit set or when the
    // read leaves the file and Damage is thrown. Example: FIRST 1, highest bucket start 7, entries
    // at 7 and 8 clear, 9 set gives 10 symbols.
    for (uint64_t index = last;; ++index) {
        if (r.u32(chain_at + (index - first) * 4, "the GNU hash chain") & 1) return index + 1;
    }
}

void read_dynamic(const Reader& r, ElfFile& file, bool want_exports) {
    const Segment* dynamic = nullptr;
    for (const Segment& s : file.segments) {
        // When several dynamic segments exist, the last one listed is used.
        if (s.type == kSegmentDynamic) dynamic = &s;
    }
    if (!dynamic) return;
    if (dynamic->offset > r.bytes().size || dynamic->filesz > r.bytes().size - dynamic->offset) {
        throw Damage{"the dynamic section runs past the end of the file"};
    }
    uint64_t strtab = 0, strsz = 0, symtab = 0, hash = 0, gnu_hash = 0, verneed = 0, verneed_count = 0;
    std::vector<uint64_t> needed;
    bool has_rpath = false;
    uint64_t runpath = 0, rpath = 0;
    // Entries are 16 bytes (tag, value); the walk stops at DT_NULL or where the segment's file
    // data ends.
    for (uint64_t at = dynamic->offset; at + 16 <= dynamic->offset + dynamic->filesz; at += 16) {
        int64_t tag = static_cast<int64_t>(r.u64(at, "the dynamic section"));
        uint64_t value = r.u64(at + 8, "the dynamic section");
        if (tag == kDynamicNull) break;
        switch (tag) {
            case kDynamicNeeded: needed.push_back(value); break;
            case kDynamicStringTable: strtab = value; break;
            case kDynamicStringSize: strsz = value; break;
            case kDynamicSymbolTable: symtab = value; break;
            case kDynamicHash: hash = value; break;
            case kDynamicGnuHash: gnu_hash = value; break;
            case kDynamicRunpath: runpath = value; file.has_runpath = true; break;
            case kDynamicRpath: rpath = value; has_rpath = true; break;
            case kDynamicFlags: file.flags = value; break;
            case kDynamicFlags1: file.flags_1 = value; break;
            case kDynamicVersionNeed: verneed = value; break;
            case kDynamicVersionNeedCount: verneed_count = value; break;
            default: break;
        }
    }
    // Without a string table the file is accepted only when no entry needs a name from it.
    if (strtab == 0) {
        if (!needed.empty() || file.has_runpath || has_rpath) throw Damage{"the dynamic section has no string table"};
        return;
    }
    // Names are looked up only after the loop, because DT_STRTAB may follow the entries that
    // reference it.
    uint64_t strings = offset_of(file, strtab, "the dynamic string table");
    uint64_t strings_end = strings + strsz;
    for (uint64_t name : needed) file.needed.push_back(r.text(strings + name, strings_end, "a needed library's name"));
    if (file.has_runpath) file.runpath = r.text(strings + runpath, strings_end, "the run path");
    if (has_rpath) file.rpath = r.text(strings + rpath, strings_end, "the run path");

    if (verneed != 0) {
        uint64_t at = offset_of(file, verneed, "the version needs");
        // Each entry names its successor by a relative offset; the count bounds the walk.
        for (uint64_t i = 0; i < verneed_count && i < r.bytes().size / 16; ++i) {
            uint16_t aux_count = r.u16(at + 2, "the version needs");
            std::string library = r.text(strings + r.u32(at + 4, "the version needs"), strings_end, "a version's file");
            uint64_t aux = at + r.u32(at + 8, "the version needs");
            for (uint16_t j = 0; j < aux_count; ++j) {
                // Vernaux entries hold the version name at 8 and the offset to the next auxiliary
                // at 12; offsets are relative to the entry itself.
                std::string version = r.text(strings + r.u32(aux + 8, "the version needs"), strings_end, "a version");
                file.version_needs.push_back(VersionNeed{library, version});
                uint32_t next = r.u32(aux + 12, "the version needs");
                if (next == 0) break;
                aux += next;
            }
            uint32_t next = r.u32(at + 12, "the version needs");
            if (next == 0) break;
            at += next;
        }
    }

    if (!want_exports || symtab == 0) return;
    uint64_t count = dynamic_symbol_count(r, file, hash, gnu_hash);
    uint64_t symbols = offset_of(file, symtab, "the dynamic symbol table");
    r.check_table(symbols, count, kSymbolSize, "the dynamic symbol table");
    // Starts at 1 because symbol 0 is the reserved null symbol.
    for (uint64_t i = 1; i < count; ++i) {
        uint64_t at = symbols + i * kSymbolSize;
        uint8_t info = static_cast<uint8_t>(r.get(at + 4, 1, "a symbol"));
        uint8_t other = static_cast<uint8_t>(r.get(at + 5, 1, "a symbol"));
        uint16_t section = r.u16(at + 6, "a symbol");
        uint8_t binding = info >> 4;
        bool global = binding == 1 || binding == 2;  // STB_GLOBAL, STB_WEAK
        bool visible = (other & 3) == 0 || (other & 3) == 3;  // STV_DEFAULT, STV_PROTECTED
        // Section index 0 means undefined: imported symbols are skipped, leaving defined global or
        // weak ones of default or protected visibility.
        if (section == 0 || !global || !visible) continue;
        file.exports.push_back(r.text(strings + r.u32(at, "a symbol"), strings_end, "a symbol's name"));
    }
}

}  // namespace

bool starts_as_elf(ByteView bytes) { return bytes.size >= 4 && memcmp(bytes.data, "\x7f" "ELF", 4) == 0; }

ElfFile read_elf_file(ByteView bytes, bool want_exports) {
    ElfFile file;
    // Not ELF: the ElfFile is returned as constructed, without being marked damaged.
    if (!starts_as_elf(bytes)) return file;
    // Set before any check so that each early return and each caught Damage reports the file as
    // damaged.
    file.status = ElfFile::kDamaged;
    if (bytes.size < 16) {
        file.problem = "the ELF identification is cut short";
        return file;
    }
    file.elf_class = bytes.data[4];
    file.encoding = bytes.data[5];
    if (file.elf_class != kClass64 || file.encoding != kLittleEndian) {
        // Other classes and byte orders are not parsed further: no header field beyond the
        // identification is read.
        file.status = ElfFile::kElf;  // identified; target_problem says what it is
        return file;
    }
    Reader r(bytes);
    try {
        // ELF64 header fields: e_type at 16, e_machine at 18, e_shoff at 40.
        file.type = r.u16(16, "the file header");
        file.machine = r.u16(18, "the file header");
        file.section_table = r.u64(40, "the file header");
        read_segments(r, file);
        read_sections(r, file);
        for (const Segment& s : file.segments) {
            if (s.type == kSegmentInterpreter) file.interpreter = r.text(s.offset, s.offset + s.filesz, "the interpreter");
        }
        read_dynamic(r, file, want_exports);
    } catch (const Damage& damage) {
        // Status stays damaged; fields read before the throw remain filled in.
        file.problem = damage.problem;
        return file;
    }
    file.status = ElfFile::kElf;
    return file;
}

bool is_program(const ElfFile& file) {
    // A shared object with an interpreter is a position-independent executable, which counts as a
    // program.
    return file.type == kTypeExecutable || (file.type == kTypeShared && !file.interpreter.empty());
}

std::string machine_name(uint16_t machine) {
    switch (machine) {
        case 3: return "x86";
        case 8: return "MIPS";
        case 20: return "PowerPC";
        case 21: return "PowerPC 64";
        case 22: return "S/390";
        case 40: return "ARM";
        case kMachineX86_64: return "x86-64";
        case 183: return "ARM64";
        case 243: return "RISC-V";
        case 258: return "LoongArch";
        default: return "machine " + std::to_string(machine);
    }
}

// Returns an empty string when the file's class, byte order and machine all fit the 64-bit x86-64
// target; checks run in that order, so the first mismatch is reported.
std::string target_problem(const ElfFile& file) {
    if (file.elf_class != kClass64) {
        return file.elf_class == kClass32 ? "is a 32-bit ELF file; the Linux target runs 64-bit x86-64 code"
                                          : "is an ELF file of unknown class " + std::to_string(file.elf_class);
    }
    if (file.encoding != kLittleEndian) return "is a big-endian ELF file; the Linux target runs little-endian x86-64 code";
    if (file.machine != kMachineX86_64) return "is an ELF file for " + machine_name(file.machine) + ", not x86-64";
    return "";
}

namespace {

// The numbers of "GLIBC_2.17" (2, 17); empty for a text that is no glibc version.
std::vector<uint32_t> glibc_numbers(const std::string& version) {
    const std::string prefix = "GLIBC_";
    std::vector<uint32_t> numbers;
    // Texts not starting with "GLIBC_" give no numbers.
    if (version.compare(0, prefix.size(), prefix) != 0) return numbers;
    uint64_t value = 0;
    bool digits = false;
    for (size_t i = prefix.size(); i <= version.size(); ++i) {
        // A virtual '.' after the last character pushes the final number. "GLIBC_" alone,
        // "GLIBC_2..3" and "GLIBC_2." all reach a '.' without digits and give an empty result.
        char c = i < version.size() ? version[i] : '.';
        // Caps a number at six digits: a seventh digit falls to the last branch and makes the text
        // no version, which keeps the value well within 32 bits.
        if (c >= '0' && c <= '9' && value < 100000) {
            value = value * 10 + static_cast<uint32_t>(c - '0');
            digits = true;
        } else if (c == '.' && digits) {
            numbers.push_back(static_cast<uint32_t>(value));
            value = 0;
            digits = false;
        } else {
            return {};  // GLIBC_PRIVATE and the like
        }
    }
    return numbers;
}

}  // namespace

int compare_glibc_versions(const std::string& a, const std::string& b) {
    std::vector<uint32_t> x = glibc_numbers(a), y = glibc_numbers(b);
    // Lexicographic comparison of the number lists: "GLIBC_2.17" against "GLIBC_2.3" compares
    // {2,17} with {2,3} and gives 1. Non-versions become empty lists, equal to each other and
    // below every version.
    if (x < y) return -1;
    return x == y ? 0 : 1;
}

std::string highest_glibc_version(const std::vector<VersionNeed>& versions) {
    std::string highest;
    for (const VersionNeed& need : versions) {
        // Non-glibc versions such as GLIBC_PRIVATE are skipped, so the result is empty when none
        // of VERSIONS is a glibc version.
        if (glibc_numbers(need.version).empty()) continue;
        if (highest.empty() || compare_glibc_versions(need.version, highest) > 0) highest = need.version;
    }
    return highest;
}

}  // namespace pack::elf

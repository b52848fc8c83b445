#include "pack/exe/pe_reader.h"

#include <string.h>

#include <algorithm>

#include "pack/error.h"
#include "pack/exe/le.h"
#include "pack/exe/pe_format.h"

namespace pack::exe {

using namespace pe;

namespace {

constexpr uint32_t kMagicPe32 = 0x10b;
// Where the optional header of PE32 keeps its data directories (PE32+: kOptDataDirectories).
// Subsystem is at the same offset in both; NumberOfRvaAndSizes right before the directories.
constexpr uint32_t kPe32DataDirectories = 96;
constexpr uint32_t kCountBeforeDirectories = kOptDataDirectories - kOptNumberOfRvaAndSizes;
// Data directories beyond 16 are not defined.
constexpr uint32_t kMaxDirectories = 16;

}  // namespace

PeFile::PeFile(ByteView file, std::string what) : file_(file), what_(std::move(what)) {
    const uint8_t* p = file.data;
    const uint64_t size = file.size;
    if (size < kDosHeaderSize || p[0] != 'M' || p[1] != 'Z') fail(what_, "not a Windows executable (no MZ header)");
    uint64_t pe = get32(p + kPeOffsetField);
    if (pe + 4 + kCoffHeaderSize > size || memcmp(p + pe, "PE\0\0", 4) != 0) {
        fail(what_, "not a Windows executable (no PE header)");
    }
    const uint8_t* coff = p + pe + 4;
    uint32_t sections = get16(coff + 2);
    uint32_t optional_size = get16(coff + 16);
    uint64_t opt = pe + 4 + kCoffHeaderSize;
    if (optional_size < 2 || opt + optional_size > size) fail(what_, "optional header runs past the end of the file");
    uint32_t magic = get16(p + opt);
    uint32_t directories_at = magic == kMagicPe32Plus ? kOptDataDirectories
                              : magic == kMagicPe32   ? kPe32DataDirectories
                                                      : 0;
    if (directories_at == 0) fail(what_, "optional header of unknown kind");
    if (optional_size < directories_at) fail(what_, "optional header too short");
    subsystem_ = get16(p + opt + kOptSubsystem);
    uint32_t count = std::min(get32(p + opt + directories_at - kCountBeforeDirectories), kMaxDirectories);
    if (directories_at + uint64_t{count} * 8 > optional_size) fail(what_, "data directories run past the optional header");
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* d = p + opt + directories_at + i * 8;
        directories_.push_back({get32(d), get32(d + 4)});
    }
    uint64_t table = opt + optional_size;
    if (table + uint64_t{sections} * kSectionHeaderSize > size) fail(what_, "section table runs past the end of the file");
    for (uint32_t i = 0; i < sections; ++i) {
        const uint8_t* h = p + table + i * kSectionHeaderSize;
        Section s{get32(h + kSecVirtualAddress), get32(h + kSecVirtualSize), get32(h + kSecPointerToRawData),
                  get32(h + kSecSizeOfRawData)};
        // A file cut inside any section's raw data is damaged, even where only zero fill is lost:
        // the system loader refuses it.
        if (s.raw_size != 0 && s.raw_offset + s.raw_size > size) {
            fail(what_, "section " + std::to_string(i + 1) + " runs past the end of the file");
        }
        sections_.push_back(s);
    }
}

PeFile::Directory PeFile::directory(uint32_t index) const {
    return index < directories_.size() ? directories_[index] : Directory{};
}

ByteView PeFile::from_rva(uint64_t rva, const std::string& part) const {
    for (const Section& s : sections_) {
        // Only the bytes the file holds: raw data beyond the section's memory is not loaded,
        // memory beyond the raw data is zeros that are not in the file.
        uint64_t length = std::min(s.raw_size, s.virtual_size != 0 ? s.virtual_size : s.raw_size);
        if (rva < s.rva || rva >= s.rva + length) continue;
        uint64_t offset = s.raw_offset + (rva - s.rva);
        return ByteView{file_.data + offset, static_cast<size_t>(s.raw_offset + length - offset)};
    }
    fail(what_, part + " lies outside the file's sections");
}

ByteView PeFile::at_rva(uint64_t rva, uint64_t size, const std::string& part) const {
    ByteView rest = from_rva(rva, part);
    if (size > rest.size) fail(what_, part + " runs past the end of its section");
    return ByteView{rest.data, static_cast<size_t>(size)};
}

}  // namespace pack::exe

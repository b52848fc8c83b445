// Reading back an executable of any origin for `info`: every offset, count and size taken from
// the file is checked against the file before it is used, so a damaged file ends in one
// PackError ("WHAT: PROBLEM"), never in a read outside it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pack/block_reader.h"

namespace pack::exe {

class PeFile {
public:
    // Checks the DOS, COFF and optional headers (PE32 or PE32+) and the section table.
    PeFile(ByteView file, std::string what);

    ByteView bytes() const { return file_; }
    const std::string& what() const { return what_; }
    uint32_t subsystem() const { return subsystem_; }

    struct Directory {
        uint32_t address = 0;  // an RVA; for the certificate table, a file offset
        uint32_t size = 0;
    };
    // Data directory INDEX, or zeros when the image has fewer.
    Directory directory(uint32_t index) const;

    // The SIZE bytes at RVA, which must lie inside the raw data of one section; refused as
    // "WHAT: PART runs outside the file's sections" otherwise.
    ByteView at_rva(uint64_t rva, uint64_t size, const std::string& part) const;

    // From RVA to the end of the raw data of the section holding it; refused like at_rva.
    ByteView from_rva(uint64_t rva, const std::string& part) const;

private:
    struct Section {
        uint64_t rva, virtual_size, raw_offset, raw_size;
    };

    ByteView file_;
    std::string what_;
    uint32_t subsystem_ = 0;
    std::vector<Directory> directories_;
    std::vector<Section> sections_;
};

}  // namespace pack::exe

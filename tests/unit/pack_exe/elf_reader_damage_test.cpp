// The ELF readers over damaged files, built with the address and undefined-behaviour checks
// (see CMakeLists.txt): `info` and `list` read Linux executables from anywhere, and the
// pack-time checks every ELF file of a folder. Each damaged copy lives in an allocation of
// exactly its size, so a read past the file or an offset taken from the file without a check
// stops the test. Each read either succeeds or ends in one PackError naming the file.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pack/byte_sink.h"
#include "pack/elf/elf_file.h"
#include "pack/elf/linux_info.h"
#include "pack/elf/linux_output.h"
#include "pack/elf/linux_stub.h"
#include "pack/error.h"
#include "pack/exe/file_io.h"
#include "tests/common/payload_builder.h"

using namespace pack;

namespace {

std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint64_t get64(const std::vector<uint8_t>& bytes, size_t at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[at + i];
    return value;
}

// A Linux executable from the real stub around a payload whose main module is the real
// libmain.so fixture, as build makes it.
std::vector<uint8_t> packed_linux_executable() {
    std::vector<uint8_t> library = read_all(PACK_LINUX_FIXTURES "/libmain.so");
    std::string block = payload_block_of(zstd_frame(payload_stream(
        {{L"libmain.so", std::string(library.begin(), library.end())}, {L"CON", "a name Windows refuses"}})));
    char name[] = "/tmp/elf-damage-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    FILE* file = fdopen(fd, "wb");
    fwrite(block.data(), 1, block.size(), file);
    fclose(file);
    exe::BlockFile block_file(name);
    unlink(name);
    elf::LinuxStub stub = elf::parse_linux_stub(read_all(LINUX_STUB), "stub");
    MemorySink out;
    elf::write_linux_executable(stub, block_file, out, {});
    return out.bytes;
}

// info's lines for a copy of exactly BYTES, or "refused" after checking the message.
std::string describe_copy(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> copy(bytes);
    try {
        std::string text;
        for (const auto& [key, value] : elf::describe_linux_executable(ByteView{copy.data(), copy.size()}, "damaged")) {
            text += key + ": " + value + "\n";
        }
        return text;
    } catch (const PackError& e) {
        std::string message = e.what();
        EXPECT_EQ(message.rfind("damaged: ", 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        return "refused";
    }
}

TEST(ElfReaderDamage, IntactExecutableIsDescribed) {
    std::string text = describe_copy(packed_linux_executable());
    EXPECT_EQ(text.rfind("target: linux-x86_64\nmain module: a shared library, loaded and entered at run_code\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("(libmain.so)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("entries: 2\n"), std::string::npos) << text;
}

TEST(ElfReaderDamage, EveryTruncation) {
    std::vector<uint8_t> good = packed_linux_executable();
    for (size_t size = 0; size < good.size(); size += size < 4096 ? 1 : 61) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(size));
        describe_copy(cut);
    }
}

// What info reads before it decodes the block, for a copy of exactly BYTES: the executable's
// own headers and versions, and where the head says the block is. Decoding costs a sanitized
// build a third of a second (a decoder for the payload's 128 MiB window); a damaged header
// mostly leaves the block as it is.
bool headers_read(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> copy(bytes);
    ByteView view{copy.data(), copy.size()};
    elf::read_elf_file(view, true);
    try {
        elf::linux_payload(view, "damaged");
        return true;
    } catch (const PackError& e) {
        std::string message = e.what();
        EXPECT_EQ(message.rfind("damaged: ", 0), 0u) << message;
        return false;
    }
}

// Every byte of the ELF header, the program headers, the dynamic section, the symbol version
// needs, the payload head and the section header table, set to values that make offsets and
// counts extreme; the head's bytes with the block decoded too.
TEST(ElfReaderDamage, EveryHeaderByte) {
    std::vector<uint8_t> good = packed_linux_executable();
    elf::ElfFile intact = elf::read_elf_file(ByteView{good.data(), good.size()}, true);
    ASSERT_EQ(intact.status, elf::ElfFile::kElf);
    std::vector<size_t> offsets;
    for (size_t at = 0; at < 64 + intact.segments.size() * 56; ++at) offsets.push_back(at);
    for (const elf::Segment& s : intact.segments) {
        if (s.type == elf::kSegmentDynamic) {
            for (size_t at = s.offset; at < s.offset + s.filesz; ++at) offsets.push_back(at);
        }
        if (s.type == elf::kSegmentLoad && s.offset == intact.segments.back().offset) {
            for (size_t at = s.offset; at < s.offset + 64; ++at) offsets.push_back(at);
        }
    }
    for (const elf::Section& s : intact.sections) {
        if (s.name == ".gnu.version_r") {
            for (size_t at = s.offset; at < s.offset + s.size; ++at) offsets.push_back(at);
        }
    }
    for (size_t at = get64(good, 40); at < good.size(); ++at) offsets.push_back(at);
    const size_t head = intact.segments.back().offset;
    size_t read = 0;
    for (size_t at : offsets) {
        for (uint8_t value : {0x00, 0x7f, 0x80, 0xff}) {
            if (good[at] == value) continue;
            std::vector<uint8_t> bad = good;
            bad[at] = value;
            read += headers_read(bad);
            if (at >= head && at < head + 64 && value != 0x7f) describe_copy(bad);
        }
    }
    EXPECT_GT(read, 0u) << "most single bytes leave a readable file";
}

// A library's dynamic section and symbol table, damaged: what the checks read from every ELF
// file of a folder (needed libraries, run paths, flags, versions, exports).
TEST(ElfReaderDamage, LibraryTablesAndCounts) {
    std::vector<uint8_t> good = read_all(PACK_LINUX_FIXTURES "/libmain.so");
    elf::ElfFile intact = elf::read_elf_file(ByteView{good.data(), good.size()}, true);
    ASSERT_EQ(intact.status, elf::ElfFile::kElf);
    ASSERT_FALSE(intact.exports.empty());
    std::vector<size_t> offsets;
    for (const elf::Segment& s : intact.segments) {
        if (s.type == elf::kSegmentDynamic) {
            for (size_t at = s.offset; at < s.offset + s.filesz; ++at) offsets.push_back(at);
        }
    }
    for (const elf::Section& s : intact.sections) {
        if (s.name == ".dynsym" || s.name == ".gnu.hash" || s.name == ".gnu.version_r") {
            for (size_t at = s.offset; at < s.offset + s.size; ++at) offsets.push_back(at);
        }
    }
    for (size_t at = get64(good, 40); at < good.size(); ++at) offsets.push_back(at);
    for (size_t at : offsets) {
        for (uint8_t value : {0x00, 0x01, 0x80, 0xff}) {
            std::vector<uint8_t> bad = good;
            bad[at] = value;
            elf::ElfFile file = elf::read_elf_file(ByteView{bad.data(), bad.size()}, true);
            EXPECT_TRUE(file.status == elf::ElfFile::kElf || !file.problem.empty());
        }
    }
}

}  // namespace

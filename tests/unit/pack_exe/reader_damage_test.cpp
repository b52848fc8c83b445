// `info`'s readers over damaged executables, built with the address and undefined-behaviour
// checks (see CMakeLists.txt): every damaged copy lives in an allocation of exactly its size,
// so a read one byte past the file, or an offset taken from the file without a check, stops
// the test. Each read either succeeds or ends in one PackError naming the file.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pack/byte_sink.h"
#include "pack/error.h"
#include "pack/exe/exe_info.h"
#include "pack/exe/exe_writer.h"
#include "pack/exe/le.h"
#include "pack/exe/pe_stub.h"
#include "pack/exe/version_reader.h"
#include "pack/exe/version_resource.h"
#include "pack/exe/xml_check.h"
#include "tests/common/payload_builder.h"

using namespace pack;
using namespace pack::exe;

namespace {

std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An executable as `build --console` with every version option makes it, from the test stub;
// its icon group under ICON_GROUP.
std::vector<uint8_t> packed_exe(const ResourceName& icon_group = {}) {
    std::string block = payload_block_of(zstd_frame(payload_stream({{L"main.dll", "MZ main module"},
                                                                    {L"data\\a.txt", std::string(5000, 'a')},
                                                                    {L"b.bin", "\x01\x02"}})));
    char name[] = "/tmp/reader-damage-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    FILE* file = fdopen(fd, "wb");
    fwrite(block.data(), 1, block.size(), file);
    fclose(file);
    BlockFile block_file(name);
    unlink(name);

    ExeProperties properties;
    properties.console = true;
    VersionInfo version{{1, 2, 3, 4}, {5, 6, 7, 8}, {}};
    version.strings = {{"CompanyName", "Acme"},        {"FileDescription", "Damage"}, {"FileVersion", "1.2.3.4"},
                       {"InternalName", "hello"},      {"LegalCopyright", "(c)"},     {"OriginalFilename", "a.exe"},
                       {"ProductName", "\xC3\x9C"},    {"ProductVersion", "5.6.7.8"}};
    properties.version = version;
    properties.icon_group = icon_group;
    StubImage stub = parse_stub(read_all(PACK_EXE_TEST_STUB), "stub");
    IconFile icon = read_icon_file(PACK_EXE_DEFAULT_ICON);
    MemorySink out;
    write_exe(stub, block_file, icon, properties, out);
    return out.bytes;
}

// Reads a copy of exactly BYTES; returns the lines, or "refused" after checking the message.
// WHOLE: with the block decoded (describe_exe); else only the headers and resources
// (describe_image), which is what single bytes there can damage: a decoder for the payload's
// 128 MiB window costs a sanitized build a third of a second.
std::string describe_copy(const std::vector<uint8_t>& bytes, bool whole = false) {
    std::vector<uint8_t> copy(bytes);
    try {
        std::string text;
        ByteView view{copy.data(), copy.size()};
        for (const auto& [key, value] : whole ? describe_exe(view, "damaged.exe") : describe_image(view, "damaged.exe").lines) {
            text += key + ": " + value + "\n";
        }
        return text;
    } catch (const PackError& e) {
        std::string message = e.what();
        EXPECT_EQ(message.rfind("damaged.exe: ", 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        return "refused";
    }
}

TEST(ReaderDamage, IntactExecutableIsDescribed) {
    EXPECT_EQ(describe_copy(packed_exe(), true),
              "subsystem: console\n"
              "execution level: asInvoker\n"
              "file version: 1.2.3.4\n"
              "product version: 5.6.7.8\n"
              "company: Acme\n"
              "product: \xC3\x9C\n"
              "description: Damage\n"
              "copyright: (c)\n"
              "internal name: hello\n"
              "original filename: a.exe\n"
              "icons: 16x16 32x32 48x48 256x256\n"
              "payload: " + std::to_string(payload_block_of(zstd_frame(payload_stream(
                                   {{L"main.dll", "MZ main module"}, {L"data\\a.txt", std::string(5000, 'a')},
                                    {L"b.bin", "\x01\x02"}}))).size()) + " bytes\n"
              "entries: 3\n"
              "extract dir: {TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM} (built-in, a fresh directory on every start)\n"
              "signed: no\n");
}

TEST(ReaderDamage, EveryTruncation) {
    std::vector<uint8_t> good = packed_exe();
    size_t refused = 0, cases = 0;
    for (size_t size = 0; size < good.size(); size += size < 4096 ? 1 : 61) {
        ++cases;
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(size));
        refused += describe_copy(cut, true) == "refused";
    }
    EXPECT_EQ(refused, cases) << "a cut executable was described";
}

TEST(ReaderDamage, EveryHeaderAndResourceByte) {
    std::vector<uint8_t> good = packed_exe();
    uint32_t pe = get32(good.data() + 0x3c);
    uint32_t optional = pe + 24;
    uint32_t sections = get16(good.data() + pe + 6);
    uint32_t table_end = optional + get16(good.data() + pe + 20) + sections * 40;
    // .rsrc is the second to last section; its raw data holds the tree and the small resources.
    const uint8_t* rsrc = good.data() + optional + get16(good.data() + pe + 20) + (sections - 2) * 40;
    uint32_t resources_at = get32(rsrc + 20);
    uint32_t resources_size = get32(good.data() + optional + 112 + 2 * 8 + 4);
    std::vector<size_t> offsets;
    for (size_t at = 0; at < table_end; ++at) offsets.push_back(at);
    // Every byte of the tree (the tables come first) and of the last resources (the version
    // resource and the manifest: data goes in type order, icons first); a sample of the icons'
    // image data, which info does not read.
    uint32_t resources_end = resources_at + resources_size;
    for (uint32_t at = resources_at; at < resources_end; ++at) {
        if (at < resources_at + 512 || at + 2048 >= resources_end || at % 29 == 0) offsets.push_back(at);
    }
    size_t described = 0;
    for (size_t at : offsets) {
        for (uint8_t value : {0x00, 0x7f, 0x80, 0xff}) {
            if (good[at] == value) continue;
            std::vector<uint8_t> bad = good;
            bad[at] = value;
            described += describe_copy(bad) != "refused";
        }
    }
    // Most single bytes are in fields info does not read, or leave a readable file.
    EXPECT_GT(described, 0u);
}

TEST(ReaderDamage, OffsetAndLengthFieldsSetToExtremes) {
    std::vector<uint8_t> good = packed_exe();
    uint32_t pe = get32(good.data() + 0x3c);
    uint32_t optional = pe + 24;
    uint32_t optional_size = get16(good.data() + pe + 20);
    uint32_t sections = get16(good.data() + pe + 6);
    std::vector<size_t> fields = {0x3c, pe + 6, pe + 20};
    for (uint32_t at = 0; at < optional_size; at += 4) fields.push_back(optional + at);
    for (uint32_t at = 0; at < sections * 40; at += 4) fields.push_back(optional + optional_size + at);
    for (size_t at : fields) {
        for (uint32_t value : {0u, 1u, 0x7fffffffu, 0x80000000u, 0xfffffff0u, 0xffffffffu,
                               static_cast<uint32_t>(good.size()), static_cast<uint32_t>(good.size() - 1)}) {
            std::vector<uint8_t> bad = good;
            put32(bad.data() + at, value);
            describe_copy(bad);
        }
    }
}

// The file offset of the resource tree of GOOD, an executable of packed_exe: .rsrc is the second
// to last section.
uint32_t resource_tree_at(const std::vector<uint8_t>& good) {
    uint32_t pe = get32(good.data() + 0x3c);
    uint32_t optional = pe + 24;
    uint32_t sections = get16(good.data() + pe + 6);
    const uint8_t* rsrc = good.data() + optional + get16(good.data() + pe + 20) + (sections - 2) * 40;
    return get32(rsrc + 20);
}

TEST(ReaderDamage, NamedIconGroup) {
    std::vector<uint8_t> good = packed_exe(ResourceName{0, "GLFW_ICON"});
    std::string described = describe_copy(good);
    EXPECT_NE(described.find("original filename: a.exe\nicon group: GLFW_ICON\nicons: 16x16 32x32 48x48 256x256\n"),
              std::string::npos)
        << described;
    // The name's string: its length, then its units.
    const uint8_t units[] = {9, 0, 'G', 0, 'L', 0, 'F', 0, 'W', 0, '_', 0, 'I', 0, 'C', 0, 'O', 0, 'N', 0};
    uint32_t tree = resource_tree_at(good);
    auto found = std::search(good.begin() + tree, good.begin() + tree + 1024, std::begin(units), std::end(units));
    ASSERT_NE(found, good.begin() + tree + 1024);
    size_t name_at = static_cast<size_t>(found - good.begin());

    struct Case {
        size_t at;
        uint32_t value;
        const char* want;  // a line of the description, or "refused"
    } cases[] = {
        {name_at, 0, "icon group: \n"},
        {name_at, 4, "icon group: GLFW\n"},
        {name_at + 2, 'X', "icon group: XLFW_ICON\n"},
        {name_at + 2, 0x00e9, "icon group: \xC3\xA9LFW_ICON\n"},
        {name_at + 2, 0xd800, "refused"},   // an unpaired surrogate
        {name_at, 0xffff, "refused"},       // runs past the tree
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.at - name_at) + " := " + std::to_string(c.value));
        std::vector<uint8_t> bad = good;
        put16(bad.data() + c.at, c.value);
        std::string damaged = describe_copy(bad);
        if (std::string(c.want) == "refused") {
            EXPECT_EQ(damaged, "refused");
        } else {
            EXPECT_NE(damaged.find(c.want), std::string::npos) << damaged;
        }
    }
    // Every 16-bit field of the tree set to extremes: described or refused, never read past.
    for (size_t at = tree; at < name_at + sizeof units; at += 2) {
        for (uint32_t value : {0u, 1u, 0x7fffu, 0x8000u, 0xffffu}) {
            std::vector<uint8_t> bad = good;
            put16(bad.data() + at, value);
            describe_copy(bad);
        }
    }
}

TEST(ReaderDamage, VersionResourceFields) {
    VersionInfo info{{1, 2, 3, 4}, {1, 2, 3, 4}, {{"CompanyName", "Acme"}, {"ProductName", "Hello"}}};
    std::vector<uint8_t> good = version_resource(info);
    auto read_copy = [](const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> copy(bytes);
        try {
            read_version_resource(ByteView{copy.data(), copy.size()}, "v.exe");
            return true;
        } catch (const PackError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("v.exe: version resource ", 0), 0u) << e.what();
            return false;
        }
    };
    EXPECT_TRUE(read_copy(good));
    for (size_t size = 0; size < good.size(); ++size) {
        EXPECT_FALSE(read_copy(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(size))))
            << "cut to " << size;
    }
    for (size_t at = 0; at + 2 <= good.size(); at += 2) {
        for (uint32_t value : {0u, 1u, 5u, 6u, 7u, 0xfffeu, 0xffffu, static_cast<uint32_t>(good.size() - at)}) {
            std::vector<uint8_t> bad = good;
            put16(bad.data() + at, value);
            read_copy(bad);
        }
    }
}

TEST(ReaderDamage, ManifestTruncations) {
    // Every prefix of a manifest using every construct: refused or accepted, never read past.
    const std::string manifest =
        "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?><!-- c --><?pi x?><a:assembly x='&lt;&#x41;&#66;'>"
        "<b/><![CDATA[<]]>&amp;\xC3\xA4</a:assembly >";
    EXPECT_EQ(check_xml(manifest).problem, "");
    for (size_t size = 0; size < manifest.size(); ++size) {
        EXPECT_NE(check_xml(manifest.substr(0, size)).problem, "") << "cut to " << size;
    }
}

}  // namespace

// Version information: the option values the packer takes, the rules between the options, and
// the resource written, read back field by field. (pefile reads the same resources in
// exe_properties_test.py; this is the packer's own reader against its writer.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/error.h"
#include "pack/exe/exe_options.h"
#include "pack/exe/le.h"
#include "pack/exe/version_reader.h"
#include "pack/exe/version_resource.h"
#include "pack/options.h"

using namespace pack;
using namespace pack::exe;

namespace {

// Parts are parsed as decimal, so leading zeros are allowed ("007" is 7). The bad list covers
// wrong counts of parts, empty parts, values above 65535, signs, surrounding white space, other
// separators, a hex prefix, a trailing line end and a non-ASCII character in the first part.
TEST(VersionOption, TakesFourNumbersUpTo65535) {
    struct Case {
        std::string text;
        VersionNumber want;
    } const good[] = {
        {"0.0.0.0", {0, 0, 0, 0}},
        {"1.2.3.4", {1, 2, 3, 4}},
        {"65535.65535.65535.65535", {65535, 65535, 65535, 65535}},
        {"007.0.00010.1", {7, 0, 10, 1}},
    };
    for (const Case& c : good) {
        SCOPED_TRACE(c.text);
        // The first argument names the option for messages, as the exact-message check below
        // shows.
        EXPECT_EQ(parse_version_option("--file-version", c.text), c.want);
    }
    const char* const bad[] = {"", "1", "1.2.3", "1.2.3.4.5", "1.2.3.", ".1.2.3", "1..2.3", "1.2.3.65536",
                               "1.2.3.100000", "1.2.3.-1", "+1.2.3.4", " 1.2.3.4", "1.2.3.4 ", "1,2,3,4",
                               "0x1.2.3.4", "1.2.3.4\n", "\xD9\xA1.2.3.4"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parse_version_option("--file-version", text), UsageError);
    }
    // The exact message: option and value as given, then the rule.
    try {
        parse_version_option("--product-version", "1.2.3");
        FAIL() << "accepted";
    } catch (const UsageError& e) {
        EXPECT_STREQ(e.what(), "--product-version 1.2.3: must be four whole numbers from 0 to 65535 separated by dots "
                               "(A.B.C.D)");
    }
}

// Length is counted in UTF-16 units: each four-byte UTF-8 character outside the BMP counts as two,
// so 512 of them make 1024 and pass, while 513 make 1026 and fail. Positions in messages count
// characters, not bytes: in "\xC3\xA4\xC2\x9B" the control U+009B begins at byte 3 but is
// character 2.
TEST(VersionText, NoControlCharactersAndAtMost1024Units) {
    const std::string good[] = {"Acme", "\xC2\xA9 2024 Acme", std::string(1024, 'x'),
                                std::string(512 * 2, 'y'),  // ASCII: one unit each
                                [] { std::string s; for (int i = 0; i < 512; ++i) s += "\xF0\x9F\x98\x80"; return s; }()};
    // Streams the size so that a failing long case can be told apart without printing its whole
    // text.
    for (const std::string& text : good) EXPECT_NO_THROW(check_version_text("--company", text)) << text.size();
    struct Bad {
        std::string text;
        std::string message;
    } const bad[] = {
        {"", "--company: must not be empty"},
        {"a\tb", "--company: control character U+0009 (character 2) is not allowed"},
        {std::string("nul\0x", 5), "--company: control character U+0000 (character 4) is not allowed"},
        {"\xC3\xA4\xC2\x9B", "--company: control character U+009B (character 2) is not allowed"},
        {"\x7f", "--company: control character U+007F (character 1) is not allowed"},
        {"\xFF", "--company: not valid UTF-8"},
        {std::string(1025, 'x'), "--company: too long (1025 UTF-16 units, at most 1024)"},
        {[] { std::string s; for (int i = 0; i < 513; ++i) s += "\xF0\x9F\x98\x80"; return s; }(),
         "--company: too long (1026 UTF-16 units, at most 1024)"},
    };
    // Each case must throw UsageError with exactly this text; any other exception type escapes the
    // catch and fails the test.
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.message);
        try {
            check_version_text("--company", c.text);
            FAIL() << "accepted";
        } catch (const UsageError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

// Runs the real option path: declare ExeOptions on a parser, parse args, then derive the
// properties for the given output path, whose file name becomes OriginalFilename.
ExeProperties properties_for(const std::vector<std::string>& args, const std::string& output = "out/App.exe") {
    OptionParser parser("embed");
    ExeOptions options;
    options.declare(parser);
    parser.parse(args);
    return options.properties(output);
}

TEST(ExeOptions, DefaultsAndTheRulesBetweenOptions) {
    // With no options: not a console program, no version resource, and the built-in manifest.
    ExeProperties none = properties_for({});
    EXPECT_FALSE(none.console);
    EXPECT_FALSE(none.version.has_value());
    EXPECT_EQ(none.manifest, kApplicationManifest);

    // Given only --file-version, the product version copies it, and FileVersion, ProductVersion
    // and OriginalFilename (App.exe, from out/App.exe) are filled in. The expected list is in key
    // order, and the equality demands that same order of the result.
    ExeProperties some = properties_for({"--console", "--file-version", "1.2.3.4", "--product", "P"});
    EXPECT_TRUE(some.console);
    ASSERT_TRUE(some.version.has_value());
    EXPECT_EQ(some.version->product_version, (VersionNumber{1, 2, 3, 4}));
    EXPECT_EQ(some.version->strings, (std::vector<std::pair<std::string, std::string>>{
                                         {"FileVersion", "1.2.3.4"},
                                         {"OriginalFilename", "App.exe"},
                                         {"ProductName", "P"},
                                         {"ProductVersion", "1.2.3.4"},
                                     }));

    // --uac-admin swaps in the built-in manifest at level requireAdministrator.
    EXPECT_EQ(properties_for({"--uac-admin"}).manifest, application_manifest_with_level("requireAdministrator"));
    // Each string option, and --product-version, is refused without --file-version;
    // --product-version gets a well-formed number so that only the missing --file-version is at
    // fault.
    for (const char* option : {"--company", "--product", "--description", "--copyright", "--internal-name",
                               "--original-filename", "--product-version"}) {
        SCOPED_TRACE(option);
        std::string value = std::string(option) == "--product-version" ? "1.0.0.0" : "x";
        try {
            properties_for({option, value});
            FAIL() << "accepted without --file-version";
        } catch (const UsageError& e) {
            // A prefix test: the message must start with the option and the rule it broke.
            EXPECT_EQ(std::string(e.what()).rfind(std::string(option) + " needs --file-version", 0), 0u) << e.what();
        }
    }
    // With --uac-admin, the clash with --manifest is a usage error; alone, --manifest with a path
    // that does not exist is still refused, as a PackError.
    EXPECT_THROW(properties_for({"--uac-admin", "--manifest", "/nonexistent"}), UsageError);
    EXPECT_THROW(properties_for({"--manifest", "/nonexistent"}), PackError);
}

// Each case is written by version_resource and read back by read_version_resource; the file and
// product versions and the string pairs, in order, must come back unchanged.
TEST(VersionResource, ReadBackFieldByField) {
    struct Case {
        const char* label;
        VersionInfo info;
    };
    std::vector<Case> cases = {
        {"numbers only", {{1, 2, 3, 4}, {5, 6, 7, 8}, {}}},
        {"extremes", {{65535, 0, 65535, 0}, {0, 65535, 0, 65535}, {{"FileVersion", "65535.0.65535.0"}}}},
        // Values of every length modulo 4 bytes, to put each next string on every alignment.
        {"alignments",
         {{1, 0, 0, 0},
          {1, 0, 0, 0},
          {{"A", "1"}, {"BB", "22"}, {"CCC", "333"}, {"DDDD", "4444"}, {"CompanyName", "\xC3\x9C"}}}},
        {"beyond the BMP", {{0, 0, 0, 1}, {0, 0, 0, 1}, {{"ProductName", "\xF0\x9F\x98\x80 x"}}}},
        {"longest", {{9, 9, 9, 9}, {9, 9, 9, 9}, {{"LegalCopyright", std::string(kMaxVersionTextUnits, 'c')},
                                                  {"ProductName", std::string(kMaxVersionTextUnits, 'p')}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> bytes = version_resource(c.info);
        // The root block's first 16-bit field is its length, which must cover every byte written.
        EXPECT_EQ(get16(bytes.data()), bytes.size()) << "the root's length is the whole resource";
        EXPECT_EQ(get16(bytes.data() + 2), 52u) << "VS_FIXEDFILEINFO's size";
        // The name given is the one the reader puts in front of its error messages.
        ReadVersion read = read_version_resource(ByteView{bytes.data(), bytes.size()}, "test");
        EXPECT_EQ(read.file_version, c.info.file_version);
        EXPECT_EQ(read.product_version, c.info.product_version);
        EXPECT_EQ(read.strings, c.info.strings);
    }
}

TEST(VersionResource, CutShortIsRefusedNamingTheFile) {
    // Damage of every kind is in reader_damage_test.cpp, under the sanitizers.
    VersionInfo info{{1, 2, 3, 4}, {1, 2, 3, 4}, {{"CompanyName", "Acme"}}};
    std::vector<uint8_t> good = version_resource(info);
    try {
        // Ten bytes keep the root's length field, which still claims the whole resource, so that
        // length already runs past the end of the view.
        read_version_resource(ByteView{good.data(), 10}, "cut.exe");
        FAIL() << "accepted";
    } catch (const PackError& e) {
        EXPECT_STREQ(e.what(), "cut.exe: version resource has a block whose length runs outside it");
    }
}

}  // namespace

// The name rules: what may become a payload name, and what must be refused because Windows
// would read it as something else.
#include <gtest/gtest.h>

#include <string>

#include "pack/error.h"
#include "pack/names.h"
#include "pack/text.h"

using namespace pack;

namespace {

std::string problem_of(const std::string& utf8_component) {
    std::optional<std::u32string> text = decode_utf8(utf8_component);
    if (!text) return "(not UTF-8)";
    return component_problem(*text);
}

struct ComponentCase {
    const char* component;
    const char* problem_part;  // "" = accepted
};

void PrintTo(const ComponentCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.component)); }

class Component : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(Component, AcceptedOrRefusedWithTheReason) {
    const ComponentCase& c = GetParam();
    std::string problem = problem_of(c.component);
    if (*c.problem_part == '\0') {
        EXPECT_EQ(problem, "") << "'" << c.component << "' should be a valid name";
    } else {
        EXPECT_NE(problem.find(c.problem_part), std::string::npos)
            << "'" << c.component << "': got \"" << problem << "\", wanted \"" << c.problem_part << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, Component,
    ::testing::Values(
        // Accepted: ordinary names, dots and spaces inside, names that only look special.
        ComponentCase{"app.exe", ""}, ComponentCase{".hidden", ""}, ComponentCase{"a b.c d", ""},
        ComponentCase{"...x", ""}, ComponentCase{u8"résumé.txt", ""}, ComponentCase{u8"😀", ""},
        ComponentCase{"CONSOLE.txt", ""}, ComponentCase{"COM10", ""}, ComponentCase{"LPTX", ""},
        ComponentCase{"nul_file", ""}, ComponentCase{"com", ""},
        // Each character Windows forbids, and control characters.
        ComponentCase{"a<b", "'<'"}, ComponentCase{"a>b", "'>'"}, ComponentCase{"c:d", "':'"},
        ComponentCase{"say\"hi\"", "'\"'"}, ComponentCase{"a|b", "'|'"}, ComponentCase{"what?", "'?'"},
        ComponentCase{"*.dll", "'*'"}, ComponentCase{"back\\slash", "a backslash"},
        ComponentCase{"tab\there", "a control character (0x09)"},
        ComponentCase{"line\nbreak", "a control character (0x0A)"},
        ComponentCase{"\x1f", "a control character (0x1F)"},
        // Endings Windows silently drops, which would rename the file.
        ComponentCase{"name.", "ends in a dot"}, ComponentCase{"name ", "ends in a space"},
        ComponentCase{".", "is not a file name"}, ComponentCase{"..", "is not a file name"},
        ComponentCase{"", "empty name"},
        // Device names, in any case, with an extension, with spaces before the dot.
        ComponentCase{"CON", "reserved device name"}, ComponentCase{"con", "reserved device name"},
        ComponentCase{"nul.txt", "reserved device name"}, ComponentCase{"Aux .log", "reserved device name"},
        ComponentCase{"PRN.tar.gz", "reserved device name"}, ComponentCase{"com1.dll", "reserved device name"},
        ComponentCase{"LPT9", "reserved device name"}, ComponentCase{"COM0", "reserved device name"},
        ComponentCase{u8"com\u00b2", "reserved device name"}, ComponentCase{"CONIN$", "reserved device name"}));

TEST(PayloadName, JoinsWithBackslashesAndCountsUtf16Units) {
    EXPECT_EQ(payload_name("bin/app.exe", "x"), u"bin\\app.exe");
    EXPECT_EQ(payload_name(u8"d/😀", "x"), u"d\\\U0001F600");
    EXPECT_EQ(payload_name(u8"d/😀", "x").size(), 4u) << "a character beyond U+FFFF is two units";

    // 1023 units fit, 1024 do not; a surrogate pair counts twice.
    std::string at_limit = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c') + "/" +
                           std::string(200, 'd') + "/" + std::string(219, 'e');
    ASSERT_EQ(at_limit.size(), 1023u);
    EXPECT_EQ(payload_name(at_limit, "x").size(), 1023u);
    try {
        payload_name(at_limit + "e", "/app/long");
        FAIL() << "1024 units accepted";
    } catch (const PackError& e) {
        EXPECT_EQ(std::string(e.what()), "/app/long: name is 1024 UTF-16 units long; at most 1023 fit");
    }
    std::string astral = std::string(1021, 'a') + u8"😀";  // 1021 + 2 units
    EXPECT_EQ(payload_name(astral, "x").size(), 1023u);
    EXPECT_THROW(payload_name("b" + astral, "x"), PackError);
}

TEST(PayloadName, RefusesBadComponentsAnywhereAndNamesTheFile) {
    struct Case {
        const char* rel;
        const char* message;
    } cases[] = {
        {"dir:x/file", "/app/f: \"dir:x\" contains ':', which Windows does not allow in a file name"},
        {"ok/CON/file", "/app/f: \"CON\" is a reserved device name on Windows"},
        {"ok/trailing./x", "/app/f: \"trailing.\" ends in a dot, which Windows drops from a file name"},
        {"bad\xff/x", "/app/f: file name is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        try {
            payload_name(c.rel, "/app/f");
            ADD_FAILURE() << c.rel << " accepted";
        } catch (const PackError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(PayloadNameProblem, ChecksTheFinishedForm) {
    EXPECT_EQ(payload_name_problem(u"a\\b.txt"), "");
    for (const std::u16string& bad :
         {std::u16string(), std::u16string(u"\\lead"), std::u16string(u"trail\\"), std::u16string(u"a\\\\b"),
          std::u16string(u"a\\..\\b"), std::u16string(u".\\b"), std::u16string(u"C:\\x"), std::u16string(u"a/b"),
          std::u16string(1, u'\xd800'), std::u16string(1024, u'a')}) {
        EXPECT_NE(payload_name_problem(bad), "") << "accepted a name of " << bad.size() << " units";
    }
}

TEST(Utf8, StrictDecoding) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"\xc3\xa9", true},            // é
        {"\xe2\x82\xac", true},        // €
        {"\xf0\x9f\x98\x80", true},    // 😀
        {"\xf4\x8f\xbf\xbf", true},    // U+10FFFF
        {"\xc0\xaf", false},           // overlong '/'
        {"\xe0\x80\xaf", false},       // overlong '/'
        {"\xed\xa0\x80", false},       // encoded surrogate
        {"\xf4\x90\x80\x80", false},   // beyond U+10FFFF
        {"\xc3", false},               // cut short
        {"\x80", false},               // stray continuation
        {"\xff", false},
        {"ok\xe2\x82", false},         // cut short at the end
    };
    for (const Case& c : cases) EXPECT_EQ(decode_utf8(c.bytes).has_value(), c.valid) << printable(c.bytes);
    EXPECT_EQ(*decode_utf8("a\xf0\x9f\x98\x80"), std::u32string(U"a\U0001F600"));
}

TEST(Printable, KeepsAMessageOnOneLine) {
    EXPECT_EQ(printable("a\nb"), "a\\x0ab");
    EXPECT_EQ(printable("bad\xff"), "bad\\xff");
    EXPECT_EQ(printable("back\\slash"), "back\\\\slash");
    EXPECT_EQ(printable(u8"résumé"), u8"résumé");
}

// A name or text from a hostile file must not drive the terminal: U+009B starts a control
// sequence like ESC [, U+0085 is a line end to some terminals, and the bidi controls show a name
// reversed ("exe.txt" for "txt.exe").
TEST(Printable, EscapesC1AndBidiControlsAsTheirCodePoints) {
    struct Case {
        std::string text;
        std::string shown;
    } const cases[] = {
        {"a\xc2\x9b" "2Jb", "a\\u009b2Jb"},                       // U+009B, CSI
        {"\xc2\x80\xc2\x85\xc2\x9f", "\\u0080\\u0085\\u009f"},  // first, NEL, last C1
        {"\xc2\xa0", "\xc2\xa0"},                                 // U+00A0 is printable
        {"x\xe2\x80\xaetxt.exe", "x\\u202etxt.exe"},            // RIGHT-TO-LEFT OVERRIDE
        {"\xe2\x80\xaa\xe2\x80\xac", "\\u202a\\u202c"},         // embeddings and their end
        {"\xe2\x81\xa6\xe2\x81\xa9", "\\u2066\\u2069"},         // isolates
        {"\xe2\x80\xa9\xe2\x81\xaa", "\xe2\x80\xa9\xe2\x81\xaa"},  // U+2029, U+206A: not in the ranges
        {"\x1b[2J", "\\x1b[2J"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printable(c.text, PathStyle::posix), c.shown) << c.shown;
        EXPECT_EQ(printable(c.text, PathStyle::windows), c.shown) << c.shown;
    }
    // The Windows style keeps backslashes, and a second pass changes nothing.
    EXPECT_EQ(printable("C:\\x\n\xc2\x9b", PathStyle::windows), "C:\\x\\x0a\\u009b");
    EXPECT_EQ(printable(printable("a\\b\x01\xe2\x80\xae", PathStyle::posix), PathStyle::windows), "a\\\\b\\x01\\u202e");
}

// Names Windows takes for the same file must be refused; names it keeps apart must not be.
struct CollisionCase {
    const char* label;
    std::vector<std::string> rel_paths;  // added in this order
    const char* message;                 // "" = no collision
};

void PrintTo(const CollisionCase& c, std::ostream* os) { *os << c.label; }

class Collisions : public ::testing::TestWithParam<CollisionCase> {};

TEST_P(Collisions, RefusedOnlyWhenWindowsWouldMergeThem) {
    const CollisionCase& c = GetParam();
    CaseCollisions collisions;
    std::string error;
    try {
        for (const std::string& rel : c.rel_paths) collisions.add(rel, "/app/" + rel);
    } catch (const PackError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Collisions,
    ::testing::Values(
        CollisionCase{"Distinct", {"a.txt", "b.txt", "A/x", "B/y", "A/z"}, ""},
        CollisionCase{"AsciiFiles",
                      {"README.txt", "Readme.TXT"},
                      "/app/Readme.TXT: differs only in letter case from \"README.txt\"; Windows would take them for "
                      "the same name"},
        CollisionCase{"FoldersOfTwoFiles",
                      {"Lib/a.dll", "lib/b.dll"},
                      "/app/lib/b.dll: folder \"lib\" differs only in letter case from folder \"Lib\"; Windows would "
                      "take them for the same name"},
        CollisionCase{"FileAndFolder",
                      {"data", "DATA/x.bin"},
                      "/app/DATA/x.bin: folder \"DATA\" differs only in letter case from \"data\"; Windows would "
                      "take them for the same name"},
        CollisionCase{"UnicodeLatin",
                      {u8"Ärger.txt", u8"ärger.txt"},
                      u8"/app/ärger.txt: differs only in letter case from \"Ärger.txt\"; Windows would take them "
                      u8"for the same name"},
        CollisionCase{"UnicodeGreekAndCyrillicInFolders",
                      {u8"ΑΒΓ/Жук", u8"αβγ/жук"},
                      u8"/app/αβγ/жук: folder \"αβγ\" differs only in letter case from folder \"ΑΒΓ\"; Windows "
                      u8"would take them for the same name"},
        // Different letters that merely look alike, and a sharp s whose uppercase is two
        // letters, stay apart.
        CollisionCase{"LookAlikesStayApart", {"ss.txt", u8"ß.txt", u8"Α.txt", "A.txt"}, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FoldCase, SimpleUppercaseMapping) {
    EXPECT_EQ(fold_case(U'a'), U'A');
    EXPECT_EQ(fold_case(U'Z'), U'Z');
    EXPECT_EQ(fold_case(U'\u00e9'), U'\u00c9');    // é
    EXPECT_EQ(fold_case(U'\u03c3'), U'\u03a3');    // σ
    EXPECT_EQ(fold_case(U'\u03c2'), U'\u03a3');    // final ς
    EXPECT_EQ(fold_case(U'\u0448'), U'\u0428');    // ш
    EXPECT_EQ(fold_case(U'\u00df'), U'\u00df');    // ß: its uppercase is two letters
    EXPECT_EQ(fold_case(U'1'), U'1');
    EXPECT_EQ(fold_case(U'\U00010428'), U'\U00010400');  // Deseret, beyond the BMP
}

}  // namespace

// A Linux block may hold what Windows refuses (devices, colons, trailing dots); never what
// would lead the Linux launcher elsewhere or name no file.
TEST(PayloadNameProblem, LinuxRulesAreTheLinuxLaunchersOwn) {
    for (const std::u16string& good : {std::u16string(u"CON"), std::u16string(u"a:b\\trail."), std::u16string(u"what?"),
                                       std::u16string(u"sub\\AUX.txt")}) {
        EXPECT_EQ(payload_name_problem(good, NameRules::kLinux), "");
        EXPECT_NE(payload_name_problem(good), "") << "Windows refuses it";
    }
    for (const std::u16string& bad :
         {std::u16string(), std::u16string(u"\\lead"), std::u16string(u"trail\\"), std::u16string(u"a\\\\b"),
          std::u16string(u"a\\..\\b"), std::u16string(u".\\b"), std::u16string(u"a/b"), std::u16string(1, u'\xd800'),
          std::u16string(1024, u'a')}) {
        EXPECT_NE(payload_name_problem(bad, NameRules::kLinux), "") << "accepted a name of " << bad.size() << " units";
    }
}

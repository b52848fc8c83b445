// The manifest check: what well-formed XML it takes, what it refuses and where it says the
// problem is, and that no document can make it recurse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/exe/elevation.h"
#include "pack/exe/manifest.h"
#include "pack/exe/xml_check.h"

using namespace pack::exe;

namespace {

// check_xml leaves problem empty when it accepts, and root is the root element's name as written,
// prefix included. The cases cover a byte order mark, declarations, both quote styles, references,
// comments and processing instructions inside and outside the root, CDATA, spaces before '>',
// non-ASCII names, and CR LF line ends.
TEST(XmlCheck, WellFormedDocuments) {
    struct Case {
        const char* label;
        std::string text;
        std::string root;
    } const cases[] = {
        {"empty element", "<assembly/>", "assembly"},
        {"declaration and byte order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<assembly></assembly>",
         "assembly"},
        {"declaration with standalone", "<?xml version='1.1' standalone='no' ?><a/>", "a"},
        {"prefixed names", "<asmv1:assembly xmlns:asmv1='urn:x'><asmv3:x xmlns:asmv3='urn:y'/></asmv1:assembly>",
         "asmv1:assembly"},
        {"attributes both quotes, spaces around =", "<a x = \"1\" y='2' z=\"it's\" w='say \"hi\"'/>", "a"},
        {"references in text and attributes", "<a t='&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#x1F600;'>&amp;&#10;</a>",
         "a"},
        {"comments and processing instructions everywhere",
         "<!-- before --><?pi data?>\n<a><!----><?x?><b/><!-- a - b --></a>\n<!-- after --><?done?>\n", "a"},
        {"CDATA with markup inside", "<a><![CDATA[<not> &markup; ]] ]>]]></a>", "a"},
        {"end tag with space, text with >", "<a>x > y<b></b ></a >", "a"},
        {"non-ASCII names and text", "<r\xC3\xA9sum\xC3\xA9 n\xC3\xA4me='\xE6\x97\xA5'>\xF0\x9F\x98\x80</r\xC3\xA9sum\xC3\xA9>",
         "r\xC3\xA9sum\xC3\xA9"},
        {"tabs and carriage returns", "<a\tx='1'\r\n/>\r\n", "a"},
        {"our own manifest", kApplicationManifest, "assembly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Called without a callback, it only checks and reports the root.
        XmlCheck check = check_xml(c.text);
        EXPECT_EQ(check.problem, "");
        EXPECT_EQ(check.root, c.root);
    }
}

TEST(XmlCheck, RefusedWithLineColumnAndReason) {
    struct Case {
        std::string text;
        std::string problem;
    } const cases[] = {
        {"", "line 1, column 1: no root element"},
        {"   \n  ", "line 2, column 3: no root element"},
        {"text", "line 1, column 1: expected the root element"},
        {"<!DOCTYPE a><a/>", "line 1, column 1: document type declarations (<!DOCTYPE ...>) are not accepted"},
        {"<a><!ENTITY x 'y'></a>", "line 1, column 4: markup declarations are not accepted"},
        {"<a>", "line 1, column 4: element <a> not closed"},
        {"<a>\n  <b></c>", "line 2, column 6: </c> closes <b>"},
        {"<a></a\n x>", "line 2, column 2: expected '>' to end </a>"},
        {"<a x='1' x='2'/>", "line 1, column 10: attribute x given twice"},
        {"<a x=1/>", "line 1, column 6: attribute value must be quoted"},
        {"<a x='1'y='2'/>", "line 1, column 9: expected whitespace, '>' or '/>' in the tag of <a>"},
        {"<a x/>", "line 1, column 5: expected '=' after attribute x"},
        {"<a x='<'/>", "line 1, column 7: '<' in an attribute value"},
        {"<a x='1/>", "line 1, column 10: attribute value not closed"},
        {"<a", "line 1, column 3: start tag of <a> not closed"},
        {"<1a/>", "line 1, column 1: expected the root element"},
        {"<a><1/></a>", "line 1, column 5: expected a name"},
        {"<a>&nbsp;</a>",
         "line 1, column 4: unknown entity reference (only &lt; &gt; &amp; &apos; &quot; and character references)"},
        {"<a>&amp</a>",
         "line 1, column 4: unknown entity reference (only &lt; &gt; &amp; &apos; &quot; and character references)"},
        {"<a>&#;</a>", "line 1, column 4: bad character reference"},
        {"<a>&#x;</a>", "line 1, column 4: bad character reference"},
        {"<a>&#12a;</a>", "line 1, column 4: bad character reference"},
        {"<a>&#0;</a>", "line 1, column 4: character reference to U+0000, which is not allowed in XML"},
        {"<a>&#xFFFE;</a>", "line 1, column 4: character reference to U+FFFE, which is not allowed in XML"},
        {"<a>&#x110000;</a>", "line 1, column 4: character reference beyond U+10FFFF"},
        {"<a>&#99999999999999999999;</a>", "line 1, column 4: character reference beyond U+10FFFF"},
        {"<a>]]></a>", "line 1, column 4: ']]>' in text"},
        {"<a><!-- x -- y --></a>", "line 1, column 11: '--' inside a comment"},
        {"<a><!-- x ---></a>", "line 1, column 11: '--' inside a comment"},
        {"<a><!-- x </a>", "line 1, column 8: comment not closed"},
        {"<a><![CDATA[x</a>", "line 1, column 4: CDATA section not closed"},
        {"<a><?pi</a>", "line 1, column 8: bad processing instruction"},
        {"<a><?pi x</a>", "line 1, column 9: processing instruction not closed"},
        {"<a/><b/>", "line 1, column 5: content after the root element"},
        {"<a/>text", "line 1, column 5: content after the root element"},
        {" <?xml version='1.0'?><a/>", "line 1, column 2: XML declaration anywhere but at the very start"},
        {"<a><?XmL x?></a>", "line 1, column 4: XML declaration anywhere but at the very start"},
        {"<?xml version='2.0'?><a/>", "line 1, column 15: XML version '2.0' is not 1.x"},
        {"<?xml encoding='UTF-8'?><a/>", "line 1, column 7: XML declaration must start with its version"},
        {"<?xml version='1.0' standalone='yes' encoding='UTF-8'?><a/>",
         "line 1, column 38: XML declaration parts repeated or out of order"},
        {"<?xml version='1.0' encoding='UTF-16'?><a/>", "line 1, column 30: encoding 'UTF-16': a manifest must be UTF-8"},
        {"<?xml version='1.0' standalone='maybe'?><a/>", "line 1, column 32: standalone must be 'yes' or 'no'"},
        {"<?xml version='1.0' other='x'?><a/>", "line 1, column 21: XML declaration with an unknown part 'other'"},
        {"<?xml version='1.0'><a/>", "line 1, column 20: bad XML declaration"},
        {"<a>\x01</a>", "line 1, column 4: character U+0001 is not allowed in XML"},
        {"<a>\xEF\xBF\xBF</a>", "line 1, column 4: character U+FFFF is not allowed in XML"},
        {"<a>\xC3</a>", "line 1, column 4: not valid UTF-8"},
        {"<a>\xC0\xAF</a>", "line 1, column 4: not valid UTF-8"},
        {"<a>\xED\xA0\x80</a>", "line 1, column 4: not valid UTF-8"},
        {"\xFF\xFE<\0a\0/\0>\0", "line 1, column 1: not valid UTF-8"},
        {"<\xC3\xA4>\n\xC3\xA4\xC3\xA4</x>", "line 2, column 3: </x> closes <\xC3\xA4>"},
    };
    // Whatever the problem, a refused document reports no root.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        XmlCheck check = check_xml(c.text);
        EXPECT_EQ(check.problem, c.problem);
        EXPECT_EQ(check.root, "");
    }
}

// 200000 nested elements make 600000 bytes of start tags and 800000 of end tags, 1400000 in all.
TEST(XmlCheck, DeepNestingNeedsNoStack) {
    // A recursive checker would overflow its stack long before this depth.
    const size_t depth = 200000;
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += "<a>";
    for (size_t i = 0; i < depth; ++i) text += "</a>";
    EXPECT_EQ(check_xml(text).problem, "");
    // Dropping the last "</a>" leaves the outermost element open; the problem is placed just past
    // the end, at column (1400000 - 4) + 1 = 1399997, which is text.size() - 3.
    EXPECT_EQ(check_xml(text.substr(0, text.size() - 4)).problem,
              "line 1, column " + std::to_string(text.size() - 3) + ": element <a> not closed");
}

// The optional callback gets one XmlElement per start tag in document order, empty elements
// included, and none for end tags, with attribute values after references are replaced: &#x26;
// becomes '&', and &#x1F600; its four-byte UTF-8 form.
TEST(XmlCheck, ReportsStartTagsWithReferencesReplaced) {
    std::vector<XmlElement> seen;
    XmlCheck check = check_xml("<a x='&lt;1&#x26;2&gt;'><b/><c y=\"&quot;\" z='&#x1F600;'></c></a>",
                               [&](const XmlElement& e) { seen.push_back(e); });
    EXPECT_EQ(check.problem, "");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].name, "a");
    EXPECT_EQ(seen[0].attributes, (std::vector<std::pair<std::string, std::string>>{{"x", "<1&2>"}}));
    EXPECT_EQ(seen[1].name, "b");
    EXPECT_TRUE(seen[1].attributes.empty());
    EXPECT_EQ(seen[2].attributes,
              (std::vector<std::pair<std::string, std::string>>{{"y", "\""}, {"z", "\xF0\x9F\x98\x80"}}));
}

// execution_level_of finds requestedExecutionLevel by its local name, whatever prefix it has, and
// returns its level. The result is empty when there is no such element, when it has no level
// attribute, or when the manifest is not well-formed, even though a level is written there.
TEST(Manifest, ExecutionLevelsOfOursAndOfOthers) {
    struct Case {
        std::string manifest;
        std::string level;
    } const cases[] = {
        {kApplicationManifest, "asInvoker"},
        {application_manifest_with_level("requireAdministrator"), "requireAdministrator"},
        {"<assembly><v3:requestedExecutionLevel xmlns:v3='urn:x' level='highestAvailable'/></assembly>",
         "highestAvailable"},
        {"<assembly><requestedExecutionLevel uiAccess='false'/></assembly>", ""},
        {"<assembly/>", ""},
        {"<assembly><requestedExecutionLevel level='asInvoker'></assembly>", ""},  // not well-formed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        EXPECT_EQ(execution_level_of(c.manifest), c.level);
    }
    // The administrator manifest is ours with the one attribute changed.
    std::string admin = application_manifest_with_level("requireAdministrator");
    std::string ours = kApplicationManifest;
    EXPECT_EQ(admin.size(), ours.size() + std::string("requireAdministrator").size() - std::string("asInvoker").size());
    EXPECT_EQ(check_xml(admin).root, "assembly");
}

// Three readings of one manifest: execution_level_of gives the level trimmed but otherwise as
// written, asks_for_elevation says whether it elevates, and execution_level_problem gives a
// message when more than one trustInfo or requestedExecutionLevel makes the outcome depend on
// which one Windows applies.
TEST(Manifest, ElevationReadAsWindowsReadsIt) {
    // A manifest of the usual shape around the trustInfo elements given.
    auto manifest = [](const std::string& trust) {
        return "<assembly xmlns='urn:schemas-microsoft-com:asm.v1' manifestVersion='1.0'>" + trust + "</assembly>";
    };
    auto trust_info = [](const std::string& levels) {
        return "<trustInfo xmlns='urn:schemas-microsoft-com:asm.v3'><security><requestedPrivileges>" + levels +
               "</requestedPrivileges></security></trustInfo>";
    };
    // The value goes between single quotes as given, so padding and character references reach the
    // checker unchanged.
    auto level = [](const std::string& value) { return "<requestedExecutionLevel level='" + value + "'/>"; };
    // The two problem texts are compared whole; each names the count found and says that the
    // choice decides elevation.
    const std::string two_trust_infos = "it has 2 <trustInfo> elements, and which one Windows applies decides "
                                        "whether the program runs elevated; keep one";
    const std::string two_levels = "it has 2 <requestedExecutionLevel> elements, and which one Windows applies "
                                   "decides whether the program runs elevated; keep one";
    struct Case {
        const char* label;
        std::string manifest;
        std::string level;    // what execution_level_of (and so info) reports
        bool elevated;
        std::string problem;  // execution_level_problem
    } const cases[] = {
        {"asInvoker", manifest(trust_info(level("asInvoker"))), "asInvoker", false, ""},
        {"requireAdministrator", manifest(trust_info(level("requireAdministrator"))), "requireAdministrator", true, ""},
        {"highestAvailable", manifest(trust_info(level("highestAvailable"))), "highestAvailable", true, ""},
        {"no level", manifest(trust_info("<requestedExecutionLevel uiAccess='false'/>")), "", false, ""},
        {"no trustInfo", manifest(""), "", false, ""},
        {"ours", kApplicationManifest, "asInvoker", false, ""},
        {"ours, administrator", application_manifest_with_level("requireAdministrator"), "requireAdministrator", true,
         ""},
        // Windows trims the white space around the value and elevates.
        {"padded", manifest(trust_info(level(" requireAdministrator "))), "requireAdministrator", true, ""},
        {"padded with tabs and line ends", manifest(trust_info(level("\t\r\nhighestAvailable\n\t"))),
         "highestAvailable", true, ""},
        {"padded by character references", manifest(trust_info(level("&#32;&#x9;requireAdministrator&#10;"))),
         "requireAdministrator", true, ""},
        {"padded asInvoker", manifest(trust_info(level("  asInvoker  "))), "asInvoker", false, ""},
        // Not white space: the value is no level Windows knows.
        {"inner space", manifest(trust_info(level("require Administrator"))), "require Administrator", false, ""},
        {"no-break space", manifest(trust_info(level("\xC2\xA0requireAdministrator"))),
         "\xC2\xA0requireAdministrator", false, ""},
        // Letter case aside.
        {"mixed case", manifest(trust_info(level("RequireADMINISTRATOR"))), "RequireADMINISTRATOR", true, ""},
        {"mixed case, padded", manifest(trust_info(level(" HIGHESTavailable"))), "HIGHESTavailable", true, ""},
        // Two trustInfo elements: elevated when either asks, and ambiguous whichever order.
        {"two trustInfo, the second elevates",
         manifest(trust_info(level("asInvoker")) + trust_info(level("requireAdministrator"))), "asInvoker", true,
         two_trust_infos},
        {"two trustInfo, the first elevates",
         manifest(trust_info(level("highestAvailable")) + trust_info(level("asInvoker"))), "highestAvailable", true,
         two_trust_infos},
        {"two trustInfo, neither elevates", manifest(trust_info(level("asInvoker")) + trust_info("")), "asInvoker",
         false, two_trust_infos},
        {"two trustInfo, prefixed",
         "<asmv1:assembly xmlns:asmv1='urn:schemas-microsoft-com:asm.v1' xmlns:v3='urn:schemas-microsoft-com:asm.v3'>"
         "<v3:trustInfo><v3:security><v3:requestedPrivileges><v3:requestedExecutionLevel level='asInvoker'/>"
         "</v3:requestedPrivileges></v3:security></v3:trustInfo><v3:trustInfo/></asmv1:assembly>",
         "asInvoker", false, two_trust_infos},
        // Two levels in one trustInfo.
        {"two levels, the second elevates", manifest(trust_info(level("asInvoker") + level(" requireAdministrator"))),
         "asInvoker", true, two_levels},
        {"two levels, one without a value",
         manifest(trust_info("<requestedExecutionLevel uiAccess='false'/>" + level("asInvoker"))), "asInvoker", false,
         two_levels},
        // Not well-formed: nothing is read.
        {"not well-formed", "<assembly><requestedExecutionLevel level='requireAdministrator'></assembly>", "", false,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each manifest must be well-formed, except the one labelled "not well-formed", which must
        // be refused, so a mistake in the builders cannot let a case pass by reading nothing.
        ASSERT_TRUE(check_xml(c.manifest).problem.empty() == (std::string(c.label) != "not well-formed"));
        // With two levels, the one reported is the first value found in document order, even when
        // a later one elevates.
        EXPECT_EQ(execution_level_of(c.manifest), c.level);
        // Trimming covers space, tab, CR and LF, also when they are written as character
        // references, and letter case is ignored. An inner or no-break space leaves a value that
        // does not elevate, and with two candidates the result elevates if either asks.
        EXPECT_EQ(asks_for_elevation(c.manifest), c.elevated);
        // Empty for a single level or none; only duplicates produce a message here.
        EXPECT_EQ(execution_level_problem(c.manifest), c.problem);
    }
}

}  // namespace

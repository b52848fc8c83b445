/*
 * Checks that a UTF-8 document is well-formed XML in a single forward scan, and reports the first
 * problem found with its line and column. check_xml builds a Scanner over the text, and its
 * document() validates every character before it reads the optional declaration, the prolog, the
 * root element tree and the trailing misc. Every helper advances the shared cursor at_. Problems
 * are thrown as XmlError carrying that cursor and are caught only in check_xml, where position
 * turns the byte offset into a line and column. Open elements live on an explicit vector of names,
 * and each start tag goes to the callback as it is read.
 */
#include "pack/exe/xml_check.h"

#include <stdint.h>

#include <algorithm>

#include "pack/text.h"

namespace pack::exe {

namespace {

// Where and why the document is not well-formed; thrown inside the scanner only.
struct XmlError {
    // Byte offset where the problem is reported; position() turns it into a line and column.
    size_t at;
    std::string problem;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_name_start(unsigned char c) {
    // Any byte from 0x80 up passes, so every byte of a non-ASCII UTF-8 sequence is accepted in a
    // name without decoding.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool is_name_char(unsigned char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// XML 1.0's Char: tab, line feed, carriage return, and everything from U+0020 but the
// surrogates (which UTF-8 cannot carry anyway) and U+FFFE, U+FFFF.
bool is_xml_char(char32_t c) {
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) ||
           (c >= 0x10000 && c <= 0x10ffff);
}

// Uppercase hex after "U+", padded to at least four digits: 0x1F gives "U+001F" and 0x1F600 gives
// "U+1F600". The do-while makes zero give "U+0000".
std::string hex(uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    do {
        // Digits are prepended from the lowest nibble up, so the result reads most significant
        // first.
        out.insert(out.begin(), digits[v & 15]);
        v >>= 4;
    } while (v);
    while (out.size() < 4) out.insert(out.begin(), '0');
    return "U+" + out;
}

class Scanner {
public:
    // Both members are references, so the scanner must not outlive TEXT or ON_ELEMENT; check_xml
    // uses it only as a temporary.
    Scanner(const std::string& text, const std::function<void(const XmlElement&)>& on_element)
        : s_(text), on_element_(on_element) {}

    std::string document() {
        // Runs over the whole text before any parsing, so an encoding problem anywhere is reported
        // before any structural one.
        check_characters();
        if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;
        // The declaration is taken only at the very start and only when whitespace follows
        // "<?xml". "<?xml-stylesheet" therefore falls to misc() as an ordinary processing
        // instruction.
        if (s_.compare(at_, 5, "<?xml") == 0 && at_ + 5 < s_.size() && is_space(s_[at_ + 5])) declaration();
        misc();
        if (at_ == s_.size()) fail("no root element");
        if (looking_at("<!DOCTYPE")) fail("document type declarations (<!DOCTYPE ...>) are not accepted");
        // After misc(), the root must be '<' followed by a name-start byte; this refuses text,
        // "</" or "<![CDATA[" before the root.
        if (!looking_at("<") || at_ + 1 >= s_.size() || !is_name_start(static_cast<unsigned char>(s_[at_ + 1]))) {
            fail("expected the root element");
        }
        std::string root = element_tree();
        misc();
        // misc() takes only whitespace, comments and processing instructions, so a second element
        // after the root is reported here.
        if (at_ != s_.size()) fail("content after the root element");
        return root;
    }

private:
    // Every failure records the current at_; a caller that wants the problem shown elsewhere moves
    // at_ first.
    [[noreturn]] void fail(const std::string& problem) { throw XmlError{at_, problem}; }

    bool looking_at(const char* literal) const { return s_.compare(at_, strlen_(literal), literal) == 0; }
    static size_t strlen_(const char* p) { return std::char_traits<char>::length(p); }

    void expect(const char* literal, const std::string& problem) {
        if (!looking_at(literal)) fail(problem);
        at_ += strlen_(literal);
    }

    // Returns whether any whitespace was skipped; callers use this to require a separator between
    // attributes and between declaration parts.
    bool skip_spaces() {
        size_t start = at_;
        while (at_ < s_.size() && is_space(s_[at_])) ++at_;
        return at_ > start;
    }

    // Every byte belongs to a UTF-8 sequence, and every character may appear in XML.
    void check_characters() {
        for (size_t i = 0; i < s_.size();) {
            // A length of 0 is taken as bytes that start no valid sequence, and is reported at i.
            size_t length = utf8_sequence_length(s_, i);
            if (length == 0) {
                at_ = i;
                fail("not valid UTF-8");
            }
            auto decoded = decode_utf8(s_.substr(i, length));
            // Each sequence is decoded alone, so its code point is the first of the result. NUL or
            // U+FFFE written literally is refused where it starts.
            char32_t c = (*decoded)[0];
            if (!is_xml_char(c)) {
                at_ = i;
                fail("character " + hex(c) + " is not allowed in XML");
            }
            i += length;
        }
    }

    std::string name() {
        size_t start = at_;
        // Names are checked byte by byte: "a1" is a name, while "1a" fails at its first byte.
        if (at_ >= s_.size() || !is_name_start(static_cast<unsigned char>(s_[at_]))) fail("expected a name");
        while (at_ < s_.size() && is_name_char(static_cast<unsigned char>(s_[at_]))) ++at_;
        return s_.substr(start, at_ - start);
    }

    // "&...;" at at_, appended to OUT as the character it stands for.
    void reference(std::string& out) {
        size_t start = at_;
        // Problems are reported where the reference starts.
        auto refuse = [&](const std::string& problem) {
            at_ = start;
            fail(problem);
        };
        ++at_;  // '&'
        if (looking_at("#")) {
            ++at_;
            // Only a lowercase 'x' marks hexadecimal; in "&#X41;" the 'X' is not a decimal digit
            // and is refused.
            bool hexadecimal = looking_at("x");
            if (hexadecimal) ++at_;
            uint32_t value = 0;
            size_t digits = 0;
            for (; at_ < s_.size() && s_[at_] != ';'; ++at_, ++digits) {
                char c = s_[at_];
                int digit = c >= '0' && c <= '9'                   ? c - '0'
                            : hexadecimal && c >= 'a' && c <= 'f' ? c - 'a' + 10
                            : hexadecimal && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                  : -1;
                if (digit < 0) refuse("bad character reference");
                value = value * (hexadecimal ? 16 : 10) + static_cast<uint32_t>(digit);
                // Checked after each digit, so the largest value ever multiplied is 0x10FFFF, and
                // 0x10FFFF*16+15 still fits in uint32_t.
                if (value > 0x10ffff) refuse("character reference beyond U+10FFFF");
            }
            // "&#;" has no digits, and a reference that runs to the end of the text has no ';';
            // both are reported at the '&'.
            if (digits == 0 || at_ >= s_.size()) refuse("bad character reference");
            // Refuses references that name characters XML does not allow, such as "&#0;" or
            // "&#xFFFE;", as check_characters does for literal ones.
            if (!is_xml_char(value)) refuse("character reference to " + hex(value) + ", which is not allowed in XML");
            ++at_;  // ';'
            out += encode_utf8(std::u32string(1, value));
            return;
        }
        static const std::pair<const char*, char> predefined[] = {
            {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}};
        for (const auto& [entity, c] : predefined) {
            if (looking_at(entity)) {
                at_ += strlen_(entity);
                out += c;
                return;
            }
        }
        refuse("unknown entity reference (only &lt; &gt; &amp; &apos; &quot; and character references)");
    }

    std::string attribute_value() {
        if (at_ >= s_.size() || (s_[at_] != '"' && s_[at_] != '\'')) fail("attribute value must be quoted");
        char quote = s_[at_++];
        std::string value;
        for (;;) {
            if (at_ >= s_.size()) fail("attribute value not closed");
            char c = s_[at_];
            // Only the quote that opened the value closes it, so the other kind may appear inside:
            // 'a"b' holds a"b.
            if (c == quote) break;
            // A literal '<' is refused, but "&lt;" still puts '<' into the value through
            // reference().
            if (c == '<') fail("'<' in an attribute value");
            if (c == '&') {
                reference(value);
                continue;
            }
            value += c;
            ++at_;
        }
        ++at_;
        return value;
    }

    void comment() {
        at_ += 4;  // "<!--"
        // The first "--" after the opener must begin "-->": "<!-- a -- b -->" fails at the inner
        // "--".
        size_t end = s_.find("--", at_);
        if (end == std::string::npos) fail("comment not closed");
        at_ = end;
        if (s_.compare(end, 3, "-->") != 0) fail("'--' inside a comment");
        at_ = end + 3;
    }

    void processing_instruction() {
        size_t start = at_;
        at_ += 2;  // "<?"
        std::string target = name();
        std::string lower = target;
        // Setting bit 0x20 lowers ASCII letters, so "XML" and "Xml" are refused as well as "xml".
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return c | 0x20; });
        if (lower == "xml") {
            at_ = start;
            fail("XML declaration anywhere but at the very start");
        }
        // After the target comes either whitespace or "?>" directly: "<?foo?>" passes and
        // "<?foo%?>" fails.
        if (!skip_spaces() && !looking_at("?>")) fail("bad processing instruction");
        size_t end = s_.find("?>", at_);
        if (end == std::string::npos) fail("processing instruction not closed");
        at_ = end + 2;
    }

    // <?xml version="1.x" [encoding="UTF-8"] [standalone="yes|no"] ?>
    void declaration() {
        at_ += 5;
        const std::string order[] = {"version", "encoding", "standalone"};
        // The previous part's index must be below each new one, so parts appear in version,
        // encoding, standalone order, each at most once.
        long last = -1;  // index in ORDER of the part before
        for (;;) {
            bool space = skip_spaces();
            if (looking_at("?>")) break;
            if (!space) fail("bad XML declaration");
            size_t key_at = at_;
            std::string key = name();
            skip_spaces();
            expect("=", "bad XML declaration: expected '='");
            skip_spaces();
            size_t value_at = at_;
            std::string value = attribute_value();
            // A key not in ORDER gives 3, one past its end.
            long index = std::find(std::begin(order), std::end(order), key) - std::begin(order);
            // For example, "encoding" first gives last -1 and index 1, which means it does not
            // start with its version. A second "version" gives index 0, which is <= last 0, so it
            // is out of order.
            std::string problem = index == 3                 ? "XML declaration with an unknown part '" + key + "'"
                                  : last < 0 && index != 0 ? "XML declaration must start with its version"
                                  : index <= last          ? "XML declaration parts repeated or out of order"
                                                           : "";
            if (!problem.empty()) {
                at_ = key_at;
                fail(problem);
            }
            last = index;
            std::string lower = value;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return c | 0x20; });
            // "1." must be followed by digits only: "1.0" and "1.10" pass, while "1." and "2.0"
            // fail.
            if (key == "version" && (value.size() < 3 || value.compare(0, 2, "1.") != 0 ||
                                     value.find_first_not_of("0123456789", 2) != std::string::npos)) {
                at_ = value_at;
                fail("XML version '" + value + "' is not 1.x");
            }
            // The encoding is compared after lowering, so "UTF-8" passes, but standalone must be
            // exactly "yes" or "no".
            if (key == "encoding" && lower != "utf-8") {
                at_ = value_at;
                fail("encoding '" + value + "': a manifest must be UTF-8");
            }
            if (key == "standalone" && value != "yes" && value != "no") {
                at_ = value_at;
                fail("standalone must be 'yes' or 'no'");
            }
        }
        // "<?xml ?>" reaches "?>" without reading any part.
        if (last < 0) fail("XML declaration without a version");
        at_ += 2;
    }

    // Whitespace, comments and processing instructions, as allowed around the root element.
    void misc() {
        // Loops until neither a comment nor a processing instruction follows, leaving the cursor
        // on the first other byte.
        for (;;) {
            skip_spaces();
            if (looking_at("<!--")) {
                comment();
            } else if (looking_at("<?")) {
                processing_instruction();
            } else {
                return;
            }
        }
    }

    // A start tag at at_; pushes its name unless it is an empty-element tag. Returns the name.
    std::string start_tag(std::vector<std::string>& open) {
        ++at_;  // '<'
        XmlElement element;
        element.name = name();
        bool empty = false;
        for (;;) {
            bool space = skip_spaces();
            if (looking_at("/>")) {
                at_ += 2;
                empty = true;
                break;
            }
            if (looking_at(">")) {
                ++at_;
                break;
            }
            if (at_ >= s_.size()) fail("start tag of <" + element.name + "> not closed");
            // Attributes need whitespace before them: in <a b="1"c="2"> the scan fails at c.
            if (!space) fail("expected whitespace, '>' or '/>' in the tag of <" + element.name + ">");
            size_t attribute_at = at_;
            std::string key = name();
            skip_spaces();
            expect("=", "expected '=' after attribute " + key);
            skip_spaces();
            std::string value = attribute_value();
            // Duplicates are compared by exact name, prefix included; the error points at the
            // second attribute.
            for (const auto& existing : element.attributes) {
                if (existing.first == key) {
                    at_ = attribute_at;
                    fail("attribute " + key + " given twice");
                }
            }
            element.attributes.emplace_back(std::move(key), std::move(value));
        }
        if (on_element_) on_element_(element);
        // An empty-element tag opens nothing, so a root written "<a/>" leaves OPEN empty and the
        // loop below never runs.
        if (!empty) open.push_back(element.name);
        return element.name;
    }

    // The root element and everything inside it, with an explicit stack of open elements.
    std::string element_tree() {
        // OPEN lists the elements not yet closed, innermost last; the loop ends when the root's
        // end tag pops the last one.
        std::vector<std::string> open;
        std::string root = start_tag(open);
        while (!open.empty()) {
            if (at_ >= s_.size()) fail("element <" + open.back() + "> not closed");
            char c = s_[at_];
            if (c == '&') {
                std::string ignored;
                // References in text are checked, but what they stand for is discarded.
                reference(ignored);
            } else if (c != '<') {
                // Text is passed over byte by byte, and only "]]>" is refused there.
                if (looking_at("]]>")) fail("']]>' in text");
                ++at_;
            } else if (looking_at("</")) {
                size_t tag_at = at_;
                at_ += 2;
                std::string closing = name();
                // An end tag must match the innermost open name exactly: "<a><b></a>" fails at
                // "</a>".
                if (closing != open.back()) {
                    at_ = tag_at;
                    fail("</" + closing + "> closes <" + open.back() + ">");
                }
                skip_spaces();
                expect(">", "expected '>' to end </" + closing + ">");
                open.pop_back();
            } else if (looking_at("<!--")) {
                comment();
            } else if (looking_at("<![CDATA[")) {
                // CDATA content is skipped up to the first "]]>" without further checks;
                // check_characters has already checked its characters.
                size_t end = s_.find("]]>", at_ + 9);
                if (end == std::string::npos) fail("CDATA section not closed");
                at_ = end + 3;
            } else if (looking_at("<?")) {
                processing_instruction();
            } else if (looking_at("<!")) {
                fail("markup declarations are not accepted");
            } else {
                // Anything else after '<' is read as a start tag, so "< a" fails in name().
                start_tag(open);
            }
        }
        return root;
    }

    const std::string& s_;
    const std::function<void(const XmlElement&)>& on_element_;
    size_t at_ = 0;
};

// Turns byte offset AT, clamped to the text's length, into a 1-based line and column.
std::string position(const std::string& text, size_t at) {
    at = std::min(at, text.size());
    size_t line = 1, line_start = 0;
    for (size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    // Columns count characters, not bytes: continuation bytes of UTF-8 are not counted.
    size_t column = 1;
    // Only bytes of the form 10xxxxxx are skipped: with "é<" starting a line, the '<' at byte 2 is
    // column 2.
    for (size_t i = line_start; i < at; ++i) column += (static_cast<unsigned char>(text[i]) & 0xc0) != 0x80;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

XmlCheck check_xml(const std::string& text, const std::function<void(const XmlElement&)>& on_element) {
    XmlCheck result;
    try {
        result.root = Scanner(text, on_element).document();
    } catch (const XmlError& e) {
        result.problem = position(text, e.at) + ": " + e.problem;
        // Leaves root empty whenever problem is set.
        result.root.clear();
    }
    return result;
}

std::string local_name(const std::string& name) {
    // The prefix ends at the last colon, so "a:b:c" gives "c"; a name without a colon comes back
    // whole.
    size_t colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

}  // namespace pack::exe

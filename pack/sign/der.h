// A reader of DER (the distinguished encoding of ASN.1) just large enough for the signatures
// in a Windows certificate table: definite lengths only, tags of one byte, every length
// checked against what holds it. Works on bytes only; a damaged or hostile signature gives a
// problem text, never a read outside the buffer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace pack::sign {

namespace der {
// The tags the readers of this folder ask for (class and constructed bits included).
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kNull = 0x05;
constexpr uint8_t kOid = 0x06;
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kSet = 0x31;
constexpr uint8_t kContext0 = 0xa0;  // [0], constructed
constexpr uint8_t kContext1 = 0xa1;  // [1], constructed
}  // namespace der

// One encoded element: its tag, where its whole encoding lies and where its contents lie.
struct DerElement {
    uint8_t tag = 0;
    const uint8_t* start = nullptr;     // the tag byte
    const uint8_t* contents = nullptr;  // after the length
    size_t contents_size = 0;
    size_t encoded_size() const { return static_cast<size_t>(contents - start) + contents_size; }
};

// Reads the elements of a run of bytes one after another (the contents of a SEQUENCE or SET,
// or a whole encoding). Once a read fails, problem() says why and every later read fails too.
class DerReader {
public:
    DerReader(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
    explicit DerReader(const DerElement& constructed)
        : DerReader(constructed.contents, constructed.contents_size) {}

    bool at_end() const { return at_ == end_; }
    // The next element's tag without reading it; 0 at the end.
    uint8_t peek_tag() const { return at_ < end_ ? *at_ : 0; }

    // The next element, which must have TAG; false (and a problem naming WHAT) otherwise.
    bool read(uint8_t tag, const char* what, DerElement* element);
    // The next element, whatever its tag.
    bool read_any(const char* what, DerElement* element);
    // Skips the next element when it has TAG.
    bool skip_optional(uint8_t tag);

    const std::string& problem() const { return problem_; }
    bool failed() const { return !problem_.empty(); }

private:
    bool fail(const std::string& problem);

    const uint8_t* at_;
    const uint8_t* end_;
    std::string problem_;
};

// The dotted text of an OBJECT IDENTIFIER's contents ("2.16.840.1.101.3.4.2.1"); "" when
// they are not a valid encoding.
std::string oid_text(const DerElement& oid);

}  // namespace pack::sign

#include "pack/sign/der.h"

namespace pack::sign {

bool DerReader::fail(const std::string& problem) {
    if (problem_.empty()) problem_ = problem;
    at_ = end_;
    return false;
}

bool DerReader::read_any(const char* what, DerElement* element) {
    if (failed()) return false;
    if (at_ == end_) return fail(std::string(what) + " is missing");
    const uint8_t* start = at_;
    uint8_t tag = *at_++;
    // Tags above 30 take more bytes; nothing a signature's readers ask for uses them.
    if ((tag & 0x1f) == 0x1f) return fail(std::string(what) + " has a multi-byte tag");
    if (at_ == end_) return fail(std::string(what) + " is cut before its length");
    size_t length = *at_++;
    if (length & 0x80) {
        size_t count = length & 0x7f;
        // 0x80 is the indefinite length, which DER does not allow; four bytes hold any length
        // a certificate table of at most 4 GiB can carry.
        if (count == 0 || count > 4) return fail(std::string(what) + " has an unsupported length");
        if (static_cast<size_t>(end_ - at_) < count) return fail(std::string(what) + " is cut inside its length");
        length = 0;
        for (size_t i = 0; i < count; ++i) length = (length << 8) | *at_++;
    }
    if (length > static_cast<size_t>(end_ - at_)) return fail(std::string(what) + " runs past what holds it");
    element->tag = tag;
    element->start = start;
    element->contents = at_;
    element->contents_size = length;
    at_ += length;
    return true;
}

bool DerReader::read(uint8_t tag, const char* what, DerElement* element) {
    if (failed()) return false;
    if (at_ != end_ && *at_ != tag) return fail(std::string(what) + " has an unexpected type");
    return read_any(what, element);
}

bool DerReader::skip_optional(uint8_t tag) {
    if (failed() || peek_tag() != tag) return false;
    DerElement skipped;
    return read_any("an optional field", &skipped);
}

std::string oid_text(const DerElement& oid) {
    std::string text;
    uint64_t value = 0;
    bool first = true;
    for (size_t i = 0; i < oid.contents_size; ++i) {
        uint8_t byte = oid.contents[i];
        if (value > (UINT64_MAX >> 7)) return "";
        value = (value << 7) | (byte & 0x7f);
        if (byte & 0x80) continue;
        if (first) {
            uint64_t top = value < 40 ? 0 : value < 80 ? 1 : 2;
            text = std::to_string(top) + "." + std::to_string(value - 40 * top);
            first = false;
        } else {
            text += "." + std::to_string(value);
        }
        value = 0;
    }
    // A last byte with the continuation bit set leaves a component unfinished.
    if (oid.contents_size == 0 || (oid.contents[oid.contents_size - 1] & 0x80)) return "";
    return text;
}

}  // namespace pack::sign

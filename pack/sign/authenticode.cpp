/*
 * Checks that a PE file's Authenticode signature matches the file's bytes. read_layout finds the
 * CheckSum field and the certificate table's directory entry, and check_signature walks the
 * table's WIN_CERTIFICATE entries to the first PKCS#7 one. read_signed_digest takes the image
 * digest and its algorithm from that entry's DER, after checking the first signer's messageDigest
 * against the signed SpcIndirectDataContent. image_digest then hashes the file without the bytes
 * the signature cannot cover, and the two digests are compared. Every problem found becomes a
 * kMismatch with its text, and an image with no certificate entry gets a default SignatureCheck.
 */
#include "pack/sign/authenticode.h"

#include <string.h>

#include <array>
#include <vector>

#include "pack/sha1.h"
#include "pack/sha256.h"
#include "pack/sign/der.h"

namespace pack::sign {

namespace {

constexpr const char* kSignedDataOid = "1.2.840.113549.1.7.2";
constexpr const char* kSpcIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* kSpcPeImageDataOid = "1.3.6.1.4.1.311.2.1.15";
constexpr const char* kMessageDigestOid = "1.2.840.113549.1.9.4";
constexpr const char* kSha1Oid = "1.3.14.3.2.26";
constexpr const char* kSha256Oid = "2.16.840.1.101.3.4.2.1";

constexpr uint16_t kCertificateRevision2 = 0x0200;
constexpr uint16_t kCertificateTypePkcsSignedData = 0x0002;

// Little-endian reads; p[3] is widened first so that the shift by 24 cannot overflow a signed int.
uint32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

SignatureCheck mismatch(const std::string& problem) {
    SignatureCheck check;
    check.state = SignatureState::kMismatch;
    check.problem = problem;
    return check;
}

// A digest of one of the two algorithms signers use for Authenticode, fed in pieces.
class Digest {
public:
    explicit Digest(bool sha1) : sha1_(sha1) {}
    // Both digest objects exist, but only the one chosen at construction is fed.
    void add(const uint8_t* data, size_t size) { sha1_ ? one_.add(data, size) : two_.add(data, size); }
    // Returned as a vector so that digests of either size compare with == against the signed
    // value.
    std::vector<uint8_t> finish() {
        if (sha1_) {
            auto d = one_.finish();
            return {d.begin(), d.end()};
        }
        auto d = two_.finish();
        return {d.begin(), d.end()};
    }

private:
    bool sha1_;
    Sha1 one_;
    Sha256 two_;
};

// "SHA-256" for a supported digest algorithm's OID, "" otherwise.
std::string algorithm_name(const std::string& oid) {
    // The returned names also serve as selectors: digest_of and image_digest use SHA-1 for "SHA-1"
    // and SHA-256 for anything else.
    if (oid == kSha256Oid) return "SHA-256";
    if (oid == kSha1Oid) return "SHA-1";
    return "";
}

std::vector<uint8_t> digest_of(const std::string& algorithm, const uint8_t* data, size_t size) {
    Digest digest(algorithm == "SHA-1");
    digest.add(data, size);
    return digest.finish();
}

// Where the image digest leaves bytes out: the CheckSum field, the certificate table's
// directory entry, and the table itself.
struct ImageLayout {
    size_t checksum_at = 0;
    size_t directory_at = 0;
    uint32_t table_at = 0;
    uint32_t table_size = 0;
};

// The layout of FILE's headers, or a problem text.
std::string read_layout(ByteView file, ImageLayout* layout) {
    const uint8_t* p = file.data;
    // Offset 0x3c holds the PE header's position. It is held in 64 bits so that the additions
    // below cannot wrap.
    if (file.size < 0x40) return "headers are cut short";
    uint64_t pe_at = le32(p + 0x3c);
    // Room for the 4-byte signature, the 20-byte COFF header and the 2-byte magic that follows
    // them.
    if (pe_at + 24 + 2 > file.size || memcmp(p + pe_at, "PE\0\0", 4) != 0) return "no PE header";
    uint32_t optional_size = le16(p + pe_at + 20);
    uint64_t optional_at = pe_at + 24;
    if (optional_at + optional_size > file.size) return "optional header runs past the end of the file";
    uint32_t magic = le16(p + optional_at);
    // 0x10b is PE32 and 0x20b is PE32+, the only two layouts handled.
    if (magic != 0x10b && magic != 0x20b) return "optional header has an unknown magic";
    // The data directories follow 96 bytes of PE32 fields, or 112 of PE32+; before them the
    // count of directories.
    uint64_t directories_at = optional_at + (magic == 0x20b ? 112 : 96);
    if (directories_at > optional_at + optional_size) return "optional header is cut short";
    // The directory count is the four bytes just before the directories.
    uint32_t count = le32(p + directories_at - 4);
    // CheckSum lies 64 bytes into the optional header in both layouts. The certificate table is
    // directory 4 and each directory takes 8 bytes, hence 32. For a PE32+ header at 0x80: optional
    // header at 0x98, CheckSum at 0xd8, directories at 0x108, certificate entry at 0x128.
    layout->checksum_at = static_cast<size_t>(optional_at + 64);
    layout->directory_at = static_cast<size_t>(directories_at + 4 * 8);
    if (count <= 4 || layout->directory_at + 8 > optional_at + optional_size) {
        // No room for the certificate table's entry: an image that cannot carry a signature.
        layout->directory_at = 0;
        return "";
    }
    layout->table_at = le32(p + layout->directory_at);
    layout->table_size = le32(p + layout->directory_at + 4);
    return "";
}

std::vector<uint8_t> image_digest(ByteView file, const ImageLayout& layout, const std::string& algorithm) {
    Digest digest(algorithm == "SHA-1");
    const uint8_t* p = file.data;
    // The lengths of the four ranges rely on checksum_at + 4 <= directory_at, which the layout
    // gives (64 < 96). They also rely on table_at >= directory_at + 8, which check_signature tests
    // first.
    digest.add(p, layout.checksum_at);
    digest.add(p + layout.checksum_at + 4, layout.directory_at - layout.checksum_at - 4);
    digest.add(p + layout.directory_at + 8, layout.table_at - layout.directory_at - 8);
    // Widened so that the table's end is summed without 32-bit wrap; check_signature has already
    // bounded it by the file size.
    size_t after = size_t{layout.table_at} + layout.table_size;
    digest.add(p + after, file.size - after);
    return digest.finish();
}

// What a PKCS#7 signature says was signed: the digest algorithm and value of the image, after
// its signer's messageDigest has been found to match the signed content.
struct SignedDigest {
    std::string algorithm;
    std::vector<uint8_t> value;
};

// Reads SignedData from the DER of one certificate; returns a problem text or "".
std::string read_signed_digest(const uint8_t* data, size_t size, SignedDigest* out) {
    DerReader top(data, size);
    DerElement content_info, type, explicit0, signed_data;
    // ContentInfo, its contentType and the explicit [0] around SignedData are each checked at
    // once, and each reports the problem of the reader that failed.
    if (!top.read(der::kSequence, "ContentInfo", &content_info)) return "signature is damaged: " + top.problem();
    DerReader ci(content_info);
    if (!ci.read(der::kOid, "contentType", &type)) return "signature is damaged: " + ci.problem();
    if (oid_text(type) != kSignedDataOid) return "certificate table holds no PKCS#7 SignedData";
    if (!ci.read(der::kContext0, "content", &explicit0)) return "signature is damaged: " + ci.problem();
    DerReader e0(explicit0);
    if (!e0.read(der::kSequence, "SignedData", &signed_data)) return "signature is damaged: " + e0.problem();

    DerReader sd(signed_data);
    DerElement version, algorithms, encap, encap_type, encap_explicit, indirect, signer_infos;
    // These reads are checked together by failed() below; version and digestAlgorithms are read
    // only to step past them.
    sd.read(der::kInteger, "SignedData version", &version);
    sd.read(der::kSet, "digestAlgorithms", &algorithms);
    sd.read(der::kSequence, "contentInfo", &encap);
    sd.skip_optional(der::kContext0);  // certificates
    sd.skip_optional(der::kContext1);  // crls
    sd.read(der::kSet, "signerInfos", &signer_infos);
    if (sd.failed()) return "signature is damaged: " + sd.problem();

    DerReader en(encap);
    en.read(der::kOid, "contentInfo's type", &encap_type);
    en.read(der::kContext0, "contentInfo's content", &encap_explicit);
    if (en.failed()) return "signature is damaged: " + en.problem();
    // The encapsulated content must be SpcIndirectDataContent, which holds the image digest.
    if (oid_text(encap_type) != kSpcIndirectDataOid) return "signature signs no Authenticode content";
    DerReader ex(encap_explicit);
    if (!ex.read(der::kSequence, "SpcIndirectDataContent", &indirect)) return "signature is damaged: " + ex.problem();

    DerReader in(indirect);
    DerElement attribute, attribute_type, digest_info, algorithm, algorithm_oid, digest;
    in.read(der::kSequence, "SpcAttributeTypeAndOptionalValue", &attribute);
    in.read(der::kSequence, "DigestInfo", &digest_info);
    DerReader at(attribute);
    at.read(der::kOid, "the signed data's type", &attribute_type);
    DerReader di(digest_info);
    di.read(der::kSequence, "the digest's algorithm", &algorithm);
    di.read(der::kOctetString, "the image digest", &digest);
    DerReader al(algorithm);
    al.read(der::kOid, "the digest's algorithm", &algorithm_oid);
    for (DerReader* r : {&in, &at, &di, &al}) {
        if (r->failed()) return "signature is damaged: " + r->problem();
    }
    // The data type must name a PE image, and the digest's OID must be SHA-1 or SHA-256.
    if (oid_text(attribute_type) != kSpcPeImageDataOid) return "signature is not one of a PE image";
    std::string name = algorithm_name(oid_text(algorithm_oid));
    if (name.empty()) return "image digest algorithm " + oid_text(algorithm_oid) + " is not supported";

    // The signer signs its attributes, and its messageDigest attribute holds the digest of the
    // SpcIndirectDataContent's contents (its value without the tag and length): without that
    // match, the image digest above could be anything.
    DerReader signers(signer_infos);
    DerElement signer;
    // Only the first SignerInfo is examined.
    if (!signers.read(der::kSequence, "SignerInfo", &signer)) return "signature is damaged: " + signers.problem();
    DerReader si(signer);
    DerElement signer_version, issuer, signer_algorithm, signer_algorithm_oid, attributes;
    si.read(der::kInteger, "SignerInfo version", &signer_version);
    si.read(der::kSequence, "issuerAndSerialNumber", &issuer);
    si.read(der::kSequence, "the signer's digest algorithm", &signer_algorithm);
    // authenticatedAttributes is read as required, so a signer without it fails as damaged.
    si.read(der::kContext0, "authenticatedAttributes", &attributes);
    DerReader sa(signer_algorithm);
    sa.read(der::kOid, "the signer's digest algorithm", &signer_algorithm_oid);
    if (si.failed() || sa.failed()) return "signature is damaged: " + (si.failed() ? si.problem() : sa.problem());
    // An unsupported signer algorithm is refused before any attribute is read.
    std::string signer_name = algorithm_name(oid_text(signer_algorithm_oid));
    if (signer_name.empty()) return "signer's digest algorithm " + oid_text(signer_algorithm_oid) + " is not supported";

    const DerElement* message_digest = nullptr;
    // VALUE is declared outside the loop so that message_digest still points at it once the loop
    // ends.
    DerElement attr, attr_type, values, value;
    DerReader list(attributes);
    // Attributes other than messageDigest are skipped, and the first messageDigest ends the walk.
    // A read failure breaks out and is reported through list.failed().
    while (!list.at_end() && !message_digest) {
        if (!list.read(der::kSequence, "an authenticated attribute", &attr)) break;
        DerReader a(attr);
        a.read(der::kOid, "an attribute's type", &attr_type);
        a.read(der::kSet, "an attribute's values", &values);
        if (a.failed()) return "signature is damaged: " + a.problem();
        if (oid_text(attr_type) != kMessageDigestOid) continue;
        DerReader v(values);
        // The first value in the attribute's SET is taken.
        if (!v.read(der::kOctetString, "messageDigest", &value)) return "signature is damaged: " + v.problem();
        message_digest = &value;
    }
    if (list.failed()) return "signature is damaged: " + list.problem();
    if (!message_digest) return "signer has no messageDigest attribute";
    // Digested with the signer's algorithm, which may differ from the image digest's algorithm.
    std::vector<uint8_t> content = digest_of(signer_name, indirect.contents, indirect.contents_size);
    if (content.size() != message_digest->contents_size ||
        memcmp(content.data(), message_digest->contents, content.size()) != 0) {
        return "signer's messageDigest does not match the signed content";
    }
    out->algorithm = name;
    // The image digest is copied out, so it outlives the DER being read.
    out->value.assign(digest.contents, digest.contents + digest.contents_size);
    return "";
}

}  // namespace

SignatureCheck check_signature(ByteView file) {
    ImageLayout layout;
    std::string problem = read_layout(file, &layout);
    if (!problem.empty()) return mismatch(problem);
    // No certificate entry, or an entry with zero address and zero size: a default SignatureCheck,
    // not a mismatch.
    if (layout.directory_at == 0 || (layout.table_at == 0 && layout.table_size == 0)) return {};
    // The certificate table's address is a file offset, not an RVA; it follows the headers.
    if (layout.table_at < layout.directory_at + 8 || uint64_t{layout.table_at} + layout.table_size > file.size) {
        return mismatch("certificate table lies outside the file");
    }
    // WIN_CERTIFICATE entries, each padded to 8 bytes; the first PKCS#7 one is the signature
    // Windows checks (further signatures nest inside it).
    const uint8_t* table = file.data + layout.table_at;
    size_t at = 0;
    // at + 8 <= table_size keeps the subtraction below from going negative. An entry's LENGTH
    // counts its own 8-byte header and must fit in the bytes that remain.
    while (at + 8 <= layout.table_size) {
        uint32_t length = le32(table + at);
        uint32_t revision = le16(table + at + 4), type = le16(table + at + 6);
        if (length < 8 || length > layout.table_size - at) return mismatch("certificate table is damaged");
        // Entries of other revisions or types are stepped over; the first PKCS#7 entry alone
        // decides the result.
        if (revision == kCertificateRevision2 && type == kCertificateTypePkcsSignedData) {
            SignedDigest signed_digest;
            // The DER starts after the entry's 8-byte header of length, revision and type.
            problem = read_signed_digest(table + at + 8, length - 8, &signed_digest);
            if (!problem.empty()) return mismatch(problem);
            std::vector<uint8_t> actual = image_digest(file, layout, signed_digest.algorithm);
            if (actual != signed_digest.value) {
                return mismatch("the file's " + signed_digest.algorithm + " digest is not the one signed");
            }
            SignatureCheck check;
            check.state = SignatureState::kSigned;
            check.algorithm = signed_digest.algorithm;
            return check;
        }
        // Rounds up to a multiple of 8: a length of 0x4a1 advances by 0x4a8.
        at += (size_t{length} + 7) & ~size_t{7};
    }
    return mismatch("certificate table holds no PKCS#7 signature");
}

const char* signature_mark(SignatureState state) {
    switch (state) {
        case SignatureState::kSigned: return "signed";
        case SignatureState::kMismatch: return "signature does not match";
        case SignatureState::kUnsigned: break;
    }
    // kUnsigned, and any value outside the enumeration, give "unsigned".
    return "unsigned";
}

}  // namespace pack::sign

// Whether a Windows program or library carries an Authenticode signature that matches it: the
// image digest is computed here, as the Authenticode rules define it, and compared with the
// digest the signature holds; the signer's messageDigest attribute is compared with the signed
// content. The signature's own cryptography and the certificate chain are not checked: that is
// the signer's and Windows' business (a file that passes here can still be refused there for
// an untrusted or expired certificate). Works on bytes only.
#pragma once

#include <string>

#include "pack/block_reader.h"

namespace pack::sign {

enum class SignatureState {
    kUnsigned,  // no certificate table
    kSigned,    // a signature whose digest matches the file
    kMismatch,  // a certificate table that holds no signature matching the file
};

struct SignatureCheck {
    SignatureState state = SignatureState::kUnsigned;
    std::string problem;    // kMismatch: why, e.g. "the file's SHA-256 digest is not the one signed"
    std::string algorithm;  // kSigned: "SHA-256" or "SHA-1"
};

// Checks the PE image FILE (the caller knows it starts as a PE file). Headers that do not
// hold together give kMismatch with the reason: nothing can match them.
SignatureCheck check_signature(ByteView file);

// How list and info name each state: "signed", "unsigned", "signature does not match".
const char* signature_mark(SignatureState state);

}  // namespace pack::sign

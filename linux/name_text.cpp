// UTF-8 and random name components.
#include "linux/name_text.h"

#include "linux/kernel_calls.h"

size_t put_utf8(char* out, uint32_t code) {
    if (code < 0x80) {
        out[0] = (char)code;
        return 1;
    }
    if (code < 0x800) {
        // For example, U+00E9 is below 0x800 and takes two bytes: 0xC0|3 gives 0xC3 and 0x80|0x29
        // gives 0xA9.
        out[0] = (char)(0xC0 | (code >> 6));
        out[1] = (char)(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = (char)(0xE0 | (code >> 12));
        out[1] = (char)(0x80 | ((code >> 6) & 0x3F));
        out[2] = (char)(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | (code >> 18));
    out[1] = (char)(0x80 | ((code >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((code >> 6) & 0x3F));
    out[3] = (char)(0x80 | (code & 0x3F));
    return 4;
}

bool random_text(char text[RANDOM_TEXT_CAPACITY]) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // One random byte for each of the eleven characters; the twelfth slot holds the terminator.
    unsigned char bytes[RANDOM_TEXT_CAPACITY - 1];
    if (!random_bytes(bytes, sizeof bytes)) return false;
    // The low six bits choose one of the 64 characters; since 256 is a multiple of 64, each is
    // equally likely.
    for (size_t i = 0; i < sizeof bytes; ++i) text[i] = alphabet[bytes[i] & 63];
    text[RANDOM_TEXT_CAPACITY - 1] = 0;
    return true;
}

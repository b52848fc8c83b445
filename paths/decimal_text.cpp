#include "paths/decimal_text.h"

char* decimal_text(int64_t value, int minimum_digits, char (&text)[DECIMAL_TEXT_CAPACITY]) {
    // The magnitude as unsigned, so that the most negative value has one too.
    uint64_t magnitude = value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
    char digits[DECIMAL_TEXT_CAPACITY];
    int count = 0;
    do {
        digits[count++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count < minimum_digits && count < 20) digits[count++] = '0';
    int at = 0;
    if (value < 0) text[at++] = '-';
    while (count > 0) text[at++] = digits[--count];
    text[at] = 0;
    return text;
}

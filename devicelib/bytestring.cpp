/*
 * Does arithmetic in place on byte arrays read as big-endian numbers, one byte at a time. Each
 * shift walks in the direction that leaves the neighbour it borrows a bit from unchanged until it
 * is used, while sums and differences start at the last byte so that the carry moves towards the
 * first.
 */
#include "devicelib/bytestring.h"

void ShiftBytesLeft(uint8_t *bytes, uint8_t length)
{
    for (uint32_t i = 0; i < length; ++i) {
        // 0x01 0x80 becomes 0x03 0x00.
        const uint8_t carry = (i + 1 < length) ? uint8_t(bytes[i + 1] >> 7) : 0;
        bytes[i] = uint8_t(bytes[i] << 1 | carry);
    }
}

void ShiftBytesRight(uint8_t *bytes, uint8_t length)
{
    for (uint32_t i = length; i-- > 0;) {
        const uint8_t carry = i > 0 ? uint8_t(bytes[i - 1] << 7) : 0;
        bytes[i] = uint8_t(bytes[i] >> 1 | carry);
    }
}

void CopyBytesBackward(const uint8_t *source, uint8_t *destination, uint8_t length)
{
    for (uint32_t i = length; i-- > 0;)
        destination[i] = source[i];
}

void AddBytes(const uint8_t *addend, uint8_t *accumulator, uint8_t length)
{
    uint32_t carry = 0;
    for (uint32_t i = length; i-- > 0;) {
        // 0x00FF + 0x0001: the last byte sums to 0x100, stores 0 and carries 1, giving 0x0100.
        const uint32_t sum = uint32_t(accumulator[i]) + addend[i] + carry;
        accumulator[i] = uint8_t(sum);
        carry = sum >> 8;
    }
}

void SubtractBytes(const uint8_t *subtrahend, uint8_t *accumulator, uint8_t length)
{
    uint32_t borrow = 0;
    for (uint32_t i = length; i-- > 0;) {
        // Held in 32 bits, 0xFF plus a borrow stays 0x100 instead of wrapping to 0.
        const uint32_t taken = uint32_t(subtrahend[i]) + borrow;
        borrow = accumulator[i] < taken ? 1 : 0;
        accumulator[i] = uint8_t(accumulator[i] - taken);
    }
}

int CompareBytes(const uint8_t *a, const uint8_t *b, uint8_t length)
{
    for (uint32_t i = 0; i < length; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? kBytesLess : kBytesGreater;
    }
    return kBytesEqual;
}

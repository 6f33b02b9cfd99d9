/*
 * Adds bytes into a wrapping 32-bit sum and inverts it, and folds a byte's bits into one parity
 * bit; bytes 1 and 2 sum to 3 and give 0xFFFFFFFC.
 */
#include "devicelib/checksum.h"

namespace {

uint32_t ByteSumChecksum(const uint8_t *bytes, uint32_t length)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i)
        sum += bytes[i];
    return ~sum;
}

} // namespace

uint32_t ByteSumChecksum8(const uint8_t *bytes, uint8_t length)
{
    return ByteSumChecksum(bytes, length);
}

uint32_t ByteSumChecksum16(const uint8_t *bytes, uint16_t length)
{
    return ByteSumChecksum(bytes, length);
}

uint8_t ParityOfByte(uint8_t byte)
{
    uint8_t parity = 0;
    for (; byte != 0; byte >>= 1)
        parity ^= byte & 1;
    return parity;
}

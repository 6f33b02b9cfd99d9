#pragma once

#include <cstdint>

// Bitwise NOT of the 32-bit sum of the bytes; 0xFFFFFFFF for no bytes.
uint32_t ByteSumChecksum8(const uint8_t *bytes, uint8_t length);
uint32_t ByteSumChecksum16(const uint8_t *bytes, uint16_t length);

// 1 when an odd number of the byte's bits is set, else 0.
uint8_t ParityOfByte(uint8_t byte);

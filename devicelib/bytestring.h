#pragma once

#include <cstdint>

// Arithmetic on big-endian byte strings of 1 to 255 bytes: the first byte is the most
// significant. Carries and borrows out of the first byte are lost.

// Shifts the number left by one bit.
void ShiftBytesLeft(uint8_t *bytes, uint8_t length);
// Shifts the number right by one bit; 0 enters the first byte.
void ShiftBytesRight(uint8_t *bytes, uint8_t length);
// Copies the bytes starting with the last, so a destination above an overlapping source is safe.
void CopyBytesBackward(const uint8_t *source, uint8_t *destination, uint8_t length);
// accumulator += addend.
void AddBytes(const uint8_t *addend, uint8_t *accumulator, uint8_t length);
// accumulator -= subtrahend.
void SubtractBytes(const uint8_t *subtrahend, uint8_t *accumulator, uint8_t length);

// Results of CompareBytes.
enum : int {
    kBytesLess = 0,
    kBytesEqual = 1,
    kBytesGreater = 2,
};
int CompareBytes(const uint8_t *a, const uint8_t *b, uint8_t length);

#pragma once

#include <cstdint>

// When low <= high: low <= value < high. When high < low the range wraps: value >= low or
// value < high.
bool InCircularRange(uint16_t value, uint16_t low, uint16_t high);

// a / b and a % b. A divisor of 0 gives quotient 0 and remainder a; the one signed quotient
// that does not fit, INT32_MIN / -1, wraps to INT32_MIN with remainder 0.
void DivModSigned(int32_t a, int32_t b, int32_t &quotient, int32_t &remainder);
void DivModUnsigned(uint32_t a, uint32_t b, uint32_t &quotient, uint32_t &remainder);

// The absolute value; unsigned, so that of INT32_MIN is exact.
uint32_t AbsInt(int32_t value);

// 1, 10, 100 or 1000 for the index 0..3; a larger index gives 1000.
float PowerOfTen(uint32_t index);
// x * 10^decimals + 0.5 truncated; 0 for a negative result or not-a-number, the largest
// unsigned value for a result beyond it. Decimals above 3 count as 3.
uint32_t ScaleToUnsigned(float x, uint32_t decimals);

// '0'-'9' and 'A'-'F', and 'a'-'f' when lower case is allowed.
bool IsHexChar(char c, bool allowLower);
// Reads count hexadecimal digits (either case) from text + offset, the most significant first.
// False at the first character that is not a hexadecimal digit: the value then holds the digits
// before it shifted by one further nibble. A count of 0 gives true and 0.
bool ParseHexDigits(const char *text, uint32_t offset, uint32_t count, uint32_t &value);

// The roots of a*x^2 + b*x + (c - d) = 0, computed in extended precision:
// root1 = (sqrt(D) - b) / 2a and root2 = (-b - sqrt(D)) / 2a with D = b^2 - 4a(c - d).
// A negative discriminant gives not-a-number roots.
void QuadraticRoots(double a, double b, double c, double d, double &root1, double &root2);
double QuadraticRoot1(double a, double b, double c, double d);
double QuadraticRoot2(double a, double b, double c, double d);

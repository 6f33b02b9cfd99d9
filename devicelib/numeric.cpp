/*
 * Small arithmetic helpers that give a defined result where the plain operators would not, such as
 * division by zero or a float too large for an integer, together with hexadecimal parsing and a
 * quadratic solver.
 */
#include "devicelib/numeric.h"

#include <cmath>
#include <limits>

namespace {

constexpr float kPowersOfTen[4] = {1.0f, 10.0f, 100.0f, 1000.0f};

int HexDigitOf(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

bool InCircularRange(uint16_t value, uint16_t low, uint16_t high)
{
    if (low <= high)
        return low <= value && value < high;
    // The range runs through the wrap at 65536: from 0xFFF0 to 0x0010 it holds 0xFFF5 and 0x0005
    // but not 0x0010. Equal bounds take the branch above and give an empty range.
    return value >= low || value < high;
}

void DivModSigned(int32_t a, int32_t b, int32_t &quotient, int32_t &remainder)
{
    if (b == 0) {
        quotient = 0;
        remainder = a;
    } else if (b == -1) {
        // Dividing -2147483648 by -1 overflows, so the negation is done unsigned, where it wraps
        // back to -2147483648.
        quotient = int32_t(0u - uint32_t(a));
        remainder = 0;
    } else {
        quotient = a / b;
        remainder = a % b;
    }
}

void DivModUnsigned(uint32_t a, uint32_t b, uint32_t &quotient, uint32_t &remainder)
{
    if (b == 0) {
        quotient = 0;
        remainder = a;
    } else {
        quotient = a / b;
        remainder = a % b;
    }
}

uint32_t AbsInt(int32_t value)
{
    // Unsigned negation also covers -2147483648, giving 2147483648.
    return value < 0 ? 0u - uint32_t(value) : uint32_t(value);
}

float PowerOfTen(uint32_t index)
{
    return kPowersOfTen[index < 3 ? index : 3];
}

uint32_t ScaleToUnsigned(float x, uint32_t decimals)
{
    // Adding 0.5 makes the later truncation round to nearest: 1.25 with one decimal gives 12.5,
    // then 13. More than three decimals scale by 1000.
    const float scaled = x * PowerOfTen(decimals) + 0.5f;
    // Written as a negated test so that NaN also gives 0.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 4294967296.0f)
        return std::numeric_limits<uint32_t>::max();
    return uint32_t(scaled);
}

bool IsHexChar(char c, bool allowLower)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (allowLower && c >= 'a' && c <= 'f');
}

bool ParseHexDigits(const char *text, uint32_t offset, uint32_t count, uint32_t &value)
{
    value = 0;
    if (text == nullptr)
        return count == 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The shift comes before the digit test, so "1G" fails with value left at 0x10. Beyond
        // eight digits only the last eight remain.
        value <<= 4;
        const int digit = HexDigitOf(text[size_t(offset) + i]);
        if (digit < 0)
            return false;
        value |= uint32_t(digit);
    }
    return true;
}

void QuadraticRoots(double a, double b, double c, double d, double &root1, double &root2)
{
    const long double la = a;
    const long double lb = b;
    // Solves a*x*x + b*x + c = d, with a not 0. For 1, -3, 2 and 0 the root is 1, giving 2 and 1;
    // a negative discriminant gives NaN for both.
    const long double root = std::sqrt(lb * lb - 4.0L * la * ((long double)c - d));
    root1 = double((root - lb) / (2.0L * la));
    root2 = double((-lb - root) / (2.0L * la));
}

double QuadraticRoot1(double a, double b, double c, double d)
{
    double root1 = 0;
    double root2 = 0;
    QuadraticRoots(a, b, c, d, root1, root2);
    return root1;
}

double QuadraticRoot2(double a, double b, double c, double d)
{
    double root1 = 0;
    double root2 = 0;
    QuadraticRoots(a, b, c, d, root1, root2);
    return root2;
}

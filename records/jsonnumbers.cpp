#include "records/jsonnumbers.h"

#include <cmath>
#include <limits>

namespace Kestrova {

namespace {

// Clamps to [minimum, maximum] of T, both exactly representable as doubles for T up to 32 bits.
template <typename T>
T ClampedFromDouble(double number)
{
    if (std::isnan(number))
        return 0;
    if (number <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (number >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(number);
}

} // namespace

qint32 JsonToInt32(const QJsonValue &value)
{
    return ClampedFromDouble<qint32>(value.toDouble(0.0));
}

quint32 JsonToUInt32(const QJsonValue &value)
{
    return ClampedFromDouble<quint32>(value.toDouble(0.0));
}

quint64 JsonToUInt64(const QJsonValue &value)
{
    const double number = value.toDouble(0.0);
    // 2^64 is the first double above the range; quint64's maximum itself is not a double.
    constexpr double kTwoToThe64 = 18446744073709551616.0;
    if (std::isnan(number) || number <= 0.0)
        return 0;
    if (number >= kTwoToThe64)
        return std::numeric_limits<quint64>::max();
    return static_cast<quint64>(number);
}

} // namespace Kestrova

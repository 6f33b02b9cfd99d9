#include "diagnostics/factoryvalues.h"

#include "devicelib/bcd.h"
#include "foundation/sharedfunctions.h"

#include <limits>

namespace Kestrova::Utility {

namespace {

// Whole part of a non-negative product, held to the 32 bits of an item.
quint32 Truncated(double product)
{
    if (!(product > 0))
        return 0;
    if (product >= double(std::numeric_limits<quint32>::max()))
        return std::numeric_limits<quint32>::max();
    return quint32(product);
}

} // namespace

quint32 RoundedItemValue(double value, int scale)
{
    return Truncated(value * scale + 0.5);
}

quint32 GasPpmItemValue(double ppm)
{
    return Truncated(ppm * 10);
}

quint32 DateItemValue(const QDate &date)
{
    return DateToBcd24(PackDate(date));
}

} // namespace Kestrova::Utility

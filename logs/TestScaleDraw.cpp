/*
 * Turns axis values into whole-number text: 2.5 becomes 3.
 */
#include "logs/TestScaleDraw.h"

#include <cmath>

namespace Kestrova {

QwtText TestScaleDraw::label(double value) const
{
    return QString::number(std::llround(value));
}

} // namespace Kestrova

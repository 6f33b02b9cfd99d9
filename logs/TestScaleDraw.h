#pragma once

#include <qwt_scale_draw.h>

namespace Kestrova {

// Labels an axis of test numbers with whole numbers.
class TestScaleDraw : public QwtScaleDraw
{
public:
    // The value rounded to the nearest integer, halves away from zero.
    QwtText label(double value) const override;
};

} // namespace Kestrova

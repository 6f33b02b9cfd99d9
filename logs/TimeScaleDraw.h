#pragma once

#include <QDateTime>

#include <qwt_scale_draw.h>

namespace Kestrova {

// Labels an axis of seconds after a base date-time with the date and time on two lines.
class TimeScaleDraw : public QwtScaleDraw
{
public:
    explicit TimeScaleDraw(const QDateTime &base);

    QDateTime Base() const { return base; }
    // The base plus the value's whole seconds (cut toward zero), "yyyy.MM.dd\nhh:mm:ss".
    QwtText label(double value) const override;

private:
    QDateTime base;
};

} // namespace Kestrova

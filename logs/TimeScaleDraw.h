#pragma once

#include "records/TLog.h"

#include <QDateTime>
#include <QPair>
#include <QVector>

#include <qwt_scale_draw.h>

namespace Kestrova {

// Labels an axis of seconds after a base date-time with the date and time on two lines, each as
// the kiosk's clock showed it: at the offset from UTC of the latest row at or before that time
// (the earliest row's before every row; the base's own without rows). So the labels of a day on
// which the clocks change agree with its points and with the rows' own times.
class TimeScaleDraw : public QwtScaleDraw
{
public:
    explicit TimeScaleDraw(const QDateTime &base, const TLog &rows = TLog());

    QDateTime Base() const { return base; }
    // The base plus the value's whole seconds (cut toward zero), "yyyy.MM.dd\nhh:mm:ss".
    QwtText label(double value) const override;

private:
    QDateTime base;
    // From these seconds after the base on, the clock showed this offset; ascending.
    QVector<QPair<qint64, int>> offsets;
};

} // namespace Kestrova

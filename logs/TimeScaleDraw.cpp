#include "logs/TimeScaleDraw.h"

namespace Kestrova {

TimeScaleDraw::TimeScaleDraw(const QDateTime &base) : base(base) {}

QwtText TimeScaleDraw::label(double value) const
{
    return base.addSecs(qint64(value)).toString(QStringLiteral("yyyy.MM.dd\nhh:mm:ss"));
}

} // namespace Kestrova

/*
 * The constructor condenses the rows into a sorted list of offset changes, which label() searches
 * to show each tick at the offset then in force.
 */
#include "logs/TimeScaleDraw.h"

#include <algorithm>

namespace Kestrova {

TimeScaleDraw::TimeScaleDraw(const QDateTime &base, const TLog &rows) : base(base)
{
    if (!base.isValid())
        return;
    QVector<QPair<qint64, int>> all;
    for (const TLogRow &row : rows) {
        const QDateTime moment = row.DateTimeWithOffset();
        if (moment.isValid())
            all.append({base.secsTo(moment), row.OffsetFromUtc()});
    }
    // Rows may be out of time order; those of the same second keep their log order, so the last
    // one's offset wins in label().
    std::stable_sort(
        all.begin(), all.end(),
        [](const QPair<qint64, int> &a, const QPair<qint64, int> &b) { return a.first < b.first; });
    for (const QPair<qint64, int> &step : qAsConst(all)) {
        if (offsets.isEmpty() || offsets.constLast().second != step.second)
            offsets.append(step);
    }
}

QwtText TimeScaleDraw::label(double value) const
{
    const qint64 seconds = qint64(value);
    const QDateTime moment = base.addSecs(seconds);
    if (offsets.isEmpty())
        return moment.toString(QStringLiteral("yyyy.MM.dd\nhh:mm:ss"));
    const auto after = std::upper_bound(
        offsets.cbegin(), offsets.cend(), seconds,
        [](qint64 at, const QPair<qint64, int> &step) { return at < step.first; });
    // With steps at 0 and 3600, 3599 takes the first and 3600 the second; -5 precedes both and
    // takes the first.
    const int offset = (after == offsets.cbegin() ? after : after - 1)->second;
    return moment.toOffsetFromUtc(offset).toString(QStringLiteral("yyyy.MM.dd\nhh:mm:ss"));
}

} // namespace Kestrova

#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <optional>

namespace Kestrova {

// The offsets from UTC (seconds east) that a date and time on a zone's clocks may have: one for
// most times; two in the hour that repeats when the clocks go back, the one in effect before the
// change first; none in the hour that they skip.
struct TZoneOffsets
{
    int count = 0;
    int before = 0;
    int after = 0;
};

TZoneOffsets OffsetsInZone(const QDate &date, const QTime &time, const QTimeZone &zone);

// Gives a kiosk's rows, taken in record order, their offsets from UTC in the zone of its
// location. A time in the hour that repeats is taken as the first pass (the offset in effect
// before the change) until the kiosk's clock steps back behind the row before it, and as the
// second pass from then on; never as a moment after the log was read, so a first pass read
// before the clocks went back stays in summer time. A skipped time takes the offset of one
// hour later, as OffsetFromUtcInZone does.
class TLogZoneOffsets
{
public:
    // The moment the log was read, and the moment of the row just before its first one in
    // record order, when that is known (invalid when not).
    TLogZoneOffsets(const QTimeZone &zone, const QDateTime &readAt,
                    const QDateTime &previous = QDateTime());

    // The offset of the next row; its date and time must be valid.
    int Next(const QDate &date, const QTime &time);

private:
    // The offset of every time of the date when the zone does not change near it.
    std::optional<int> SteadyOffset(const QDate &date);

    QTimeZone zone;
    std::optional<qint64> readAtMsecs;
    std::optional<qint64> previousMsecs;
    QDate steadyDate;
    std::optional<int> steadyOffset;
};

} // namespace Kestrova

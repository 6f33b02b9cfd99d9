#include "records/TLogZoneOffsets.h"

#include "records/TLogRecordKey.h"
#include "records/TLogRow.h"

namespace Kestrova {

namespace {

constexpr qint64 kMsecsPerDay = 24 * 3600 * 1000;

int OffsetAt(const QTimeZone &zone, qint64 utcMsecs)
{
    return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utcMsecs, Qt::UTC));
}

// Whether the moment a wall-clock time names at the offset has that offset in the zone.
bool Fits(const QTimeZone &zone, qint64 wallMsecs, int offset)
{
    return OffsetAt(zone, wallMsecs - qint64(offset) * 1000) == offset;
}

} // namespace

TZoneOffsets OffsetsInZone(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    TZoneOffsets offsets;
    if (!date.isValid() || !time.isValid() || !zone.isValid())
        return offsets;
    // A zone changes its offset at most once within a day of any time, so the offsets a day
    // before and a day after are the only ones the time can have.
    const qint64 wall = WallClockMsecs(date, time);
    const int before = OffsetAt(zone, wall - kMsecsPerDay);
    const int after = OffsetAt(zone, wall + kMsecsPerDay);
    const bool beforeFits = Fits(zone, wall, before);
    const bool afterFits = after != before && Fits(zone, wall, after);
    if (beforeFits && afterFits) {
        offsets = TZoneOffsets{2, before, after};
    } else if (beforeFits || afterFits) {
        const int only = beforeFits ? before : after;
        offsets = TZoneOffsets{1, only, only};
    } else {
        // Changes closer together than that are left to the zone itself.
        const QDateTime moment(date, time, zone);
        if (moment.isValid())
            offsets = TZoneOffsets{1, moment.offsetFromUtc(), moment.offsetFromUtc()};
    }
    return offsets;
}

TLogZoneOffsets::TLogZoneOffsets(const QTimeZone &zone, const QDateTime &readAt,
                                 const QDateTime &previous)
    : zone(zone)
{
    if (readAt.isValid())
        readAtMsecs = readAt.toMSecsSinceEpoch();
    if (previous.isValid())
        previousMsecs = previous.toMSecsSinceEpoch();
}

int TLogZoneOffsets::Next(const QDate &date, const QTime &time)
{
    const qint64 wall = WallClockMsecs(date, time);
    int offset = 0;
    if (const std::optional<int> steady = SteadyOffset(date)) {
        offset = *steady;
    } else {
        const TZoneOffsets offsets = OffsetsInZone(date, time, zone);
        if (offsets.count == 2) {
            const qint64 firstPass = wall - qint64(offsets.before) * 1000;
            const qint64 secondPass = wall - qint64(offsets.after) * 1000;
            const bool steppedBack = previousMsecs && *previousMsecs > firstPass;
            const bool afterRead = readAtMsecs && secondPass > *readAtMsecs;
            offset = steppedBack && !afterRead ? offsets.after : offsets.before;
        } else {
            offset = offsets.count == 1 ? offsets.before : OffsetFromUtcInZone(date, time, zone);
        }
    }
    previousMsecs = wall - qint64(offset) * 1000;
    return offset;
}

std::optional<int> TLogZoneOffsets::SteadyOffset(const QDate &date)
{
    // Rows in record order come day by day: the last day looked at is kept.
    if (date != steadyDate) {
        steadyDate = date;
        // Every moment the day's times can name lies within a day of its wall-clock span.
        const qint64 start = WallClockMsecs(date, QTime(0, 0)) - kMsecsPerDay;
        const int first = OffsetAt(zone, start);
        const int last = OffsetAt(zone, start + 3 * kMsecsPerDay);
        steadyOffset = first == last && zone.isValid() ? std::optional<int>(first) : std::nullopt;
    }
    return steadyOffset;
}

} // namespace Kestrova

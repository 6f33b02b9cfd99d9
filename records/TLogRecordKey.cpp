/*
 * Builds a row's identity from its number, date and time, and gives the zone-free milliseconds
 * that hashing here and the rows' stamp and offset checks count in.
 */
#include "records/TLogRecordKey.h"

#include "records/TLogRow.h"

#include <QPair>

namespace Kestrova {

namespace {
constexpr qint64 kMsecsPerDay = 24 * 3600 * 1000;
// Julian day of 1970-01-01, so that wall-clock milliseconds count from the same day as UTC's.
constexpr qint64 kUnixEpochJulianDay = 2440588;
} // namespace

TLogRecordKey TLogRecordKey::Of(const TLogRow &row)
{
    TLogRecordKey key;
    key.recordNo = row.RecordNo().Value();
    key.date = row.Date();
    key.time = row.Time();
    return key;
}

TLogRecordKey TLogRecordKey::AsWritten(const TLogRow &row)
{
    TLogRecordKey key;
    key.recordNo = row.RecordNo().Value();
    // For an unstamped row these fall back to Date and Time, so both keys are equal.
    key.date = row.WrittenDate();
    key.time = row.WrittenTime();
    return key;
}

qint64 TLogRecordKey::WallClockMsecs() const
{
    return Kestrova::WallClockMsecs(date, time);
}

uint qHash(const TLogRecordKey &key, uint seed) noexcept
{
    // Unreadable keys share -1, since 0 is also midnight of 1970-01-01; equality still separates
    // them.
    const qint64 msecs = key.HasDateTime() ? key.WallClockMsecs() : -1;
    return ::qHash(qMakePair(msecs, key.recordNo), seed);
}

qint64 WallClockMsecs(const QDate &date, const QTime &time)
{
    if (!date.isValid() || !time.isValid())
        return 0;
    // 1970-01-02 00:00:01 gives 1 * 86400000 + 1000 = 86401000; earlier days come out negative.
    return (date.toJulianDay() - kUnixEpochJulianDay) * kMsecsPerDay + time.msecsSinceStartOfDay();
}

} // namespace Kestrova

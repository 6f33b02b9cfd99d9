#pragma once

#include "records/TLogRecordNo.h"

#include <QDate>
#include <QDateTime>
#include <QHashFunctions>
#include <QTime>

namespace Kestrova {

class TLogRow;

// Which kiosk record a row is: its record number (-1 when unknown) with the date and time the
// kiosk wrote, read as on the kiosk's clock. No time zone takes part, so a time in an hour that
// a zone skips or repeats still names exactly one record, whatever zone the computer is in.
struct TLogRecordKey
{
    // By the row's date and time, as they are stored (a stamp, for a row stamped with the
    // present).
    static TLogRecordKey Of(const TLogRow &row);
    // By the date and time before any stamp: the same at every read of the record.
    static TLogRecordKey AsWritten(const TLogRow &row);

    // A readable date and time; a key without them names no record.
    bool HasDateTime() const { return date.isValid() && time.isValid(); }
    // Whether both name the same record: equal numbers, dates and times, both readable.
    bool Matches(const TLogRecordKey &other) const { return HasDateTime() && *this == other; }
    // The date and time as milliseconds of a clock without zone (as if it were UTC), for
    // ordering and for distances in time; 0 without a readable date and time.
    qint64 WallClockMsecs() const;

    friend bool operator==(const TLogRecordKey &a, const TLogRecordKey &b)
    {
        return a.recordNo == b.recordNo && a.date == b.date && a.time == b.time;
    }
    friend bool operator!=(const TLogRecordKey &a, const TLogRecordKey &b) { return !(a == b); }

    qint32 recordNo = TLogRecordNo::Unknown;
    QDate date;
    QTime time;
};

uint qHash(const TLogRecordKey &key, uint seed = 0) noexcept;

// The date and time of a local date-time as read on its clock, as milliseconds of a clock
// without zone; 0 for an invalid one. Converts nothing.
qint64 WallClockMsecs(const QDate &date, const QTime &time);

} // namespace Kestrova

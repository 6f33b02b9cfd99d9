#include "records/logrowordering.h"

#include "records/TLogRecordKey.h"

#include <cstdlib>

namespace Kestrova {

namespace {

// Record numbers further apart than this are taken from different passes around the ring.
constexpr qint64 kNearRecordNumbers = 719;
// Rows this far apart in time or more are ordered by the clock alone.
constexpr qint64 kNearMsecs = 7200 * 1000;

bool SameMoment(const TLogRowSortKey &a, const TLogRowSortKey &b)
{
    return a.timeValid == b.timeValid && (!a.timeValid || a.msecs == b.msecs);
}

bool EarlierMoment(const TLogRowSortKey &a, const TLogRowSortKey &b)
{
    if (a.timeValid != b.timeValid)
        return !a.timeValid;
    return a.timeValid && a.msecs < b.msecs;
}

} // namespace

TLogRowSortKey TLogRowSortKey::Of(const TLogRow &row, int index)
{
    // The date and time as read on the kiosk's clock, less the row's own offset: the moment it
    // stands for, so that the two passes of a repeated hour keep their order. No zone is looked
    // up, and a time in an hour that the computer's zone skips still has its place; a row
    // without an offset counts as at offset 0.
    const TLogRecordKey record = TLogRecordKey::Of(row);
    TLogRowSortKey key;
    key.timeValid = record.HasDateTime();
    key.msecs = key.timeValid ? record.WallClockMsecs() - qint64(row.OffsetFromUtc()) * 1000 : 0;
    key.recordNo = record.recordNo;
    key.index = index;
    return key;
}

bool TLogRowTimeOrder::operator()(const TLogRow &a, const TLogRow &b) const
{
    return (*this)(TLogRowSortKey::Of(a), TLogRowSortKey::Of(b));
}

bool TLogRowTimeOrder::operator()(const TLogRowSortKey &a, const TLogRowSortKey &b) const
{
    if (SameMoment(a, b)) {
        if (a.recordNo == b.recordNo || a.recordNo < 0 || b.recordNo < 0)
            return false;
        return m_ascending ? a.recordNo < b.recordNo : a.recordNo > b.recordNo;
    }
    return m_ascending ? EarlierMoment(a, b) : EarlierMoment(b, a);
}

bool TLogRowDatabaseOrder::operator()(const TLogRow &a, const TLogRow &b) const
{
    return (*this)(TLogRowSortKey::Of(a), TLogRowSortKey::Of(b));
}

bool TLogRowDatabaseOrder::operator()(const TLogRowSortKey &a, const TLogRowSortKey &b) const
{
    if (std::llabs(qint64(a.recordNo) - b.recordNo) > kNearRecordNumbers)
        return EarlierMoment(a, b);
    const bool farApart = a.timeValid != b.timeValid
                          || (a.timeValid && std::llabs(a.msecs - b.msecs) >= kNearMsecs);
    if (farApart)
        return EarlierMoment(a, b);
    return a.recordNo < b.recordNo;
}

bool TLogRowLocalTimeEquals::operator()(const QDateTime &dateTime) const
{
    return m_dateTime.isValid() && dateTime.isValid() && m_dateTime == dateTime;
}

} // namespace Kestrova

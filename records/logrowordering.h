#pragma once

#include "records/TLogRow.h"

#include <QDateTime>

#include <algorithm>
#include <vector>

namespace Kestrova {

// What the row orders look at: the moment of the row (the date and time as read on the clock,
// as milliseconds of a clock without zone, less the row's offset from UTC; or "unreadable",
// which comes before every readable moment) and the record number.
struct TLogRowSortKey
{
    static TLogRowSortKey Of(const TLogRow &row, int index = 0);

    bool timeValid = false;
    qint64 msecs = 0;
    qint32 recordNo = TLogRecordNo::Unknown;
    int index = 0; // the row's place before sorting
};

// Order by moment; rows of the same moment by record number when both have one.
class TLogRowTimeOrder
{
public:
    explicit TLogRowTimeOrder(bool ascending = true) : m_ascending(ascending) {}
    bool operator()(const TLogRow &a, const TLogRow &b) const;
    bool operator()(const TLogRowSortKey &a, const TLogRowSortKey &b) const;

private:
    bool m_ascending;
};

// Order for storing: rows close in both record number and time follow their numbers, rows far
// apart in either follow the clock, which also carries them across the wrap of the ring.
class TLogRowDatabaseOrder
{
public:
    bool operator()(const TLogRow &a, const TLogRow &b) const;
    bool operator()(const TLogRowSortKey &a, const TLogRowSortKey &b) const;
};

// Whether a date-time equals one row's local date-time; an unreadable one equals nothing.
class TLogRowLocalTimeEquals
{
public:
    explicit TLogRowLocalTimeEquals(const TLogRow &row) : m_dateTime(row.LocalDateTime()) {}
    bool operator()(const QDateTime &dateTime) const;

private:
    QDateTime m_dateTime;
};

// Sorts the keys with a merge sort. Neither row order is a strict weak order for every set of
// rows, which leaves std::sort undefined; a merge sort stays within the keys and ends for any
// comparison, giving one of the orders the comparison allows.
template <typename Before>
void MergeSortKeys(std::vector<TLogRowSortKey> &keys, Before before)
{
    std::vector<TLogRowSortKey> buffer(keys.size());
    const std::size_t size = keys.size();
    for (std::size_t width = 1; width < size; width *= 2) {
        for (std::size_t left = 0; left < size; left += 2 * width) {
            const std::size_t middle = std::min(left + width, size);
            const std::size_t right = std::min(left + 2 * width, size);
            std::size_t i = left, j = middle, out = left;
            while (i < middle && j < right)
                buffer[out++] = before(keys[j], keys[i]) ? keys[j++] : keys[i++];
            while (i < middle)
                buffer[out++] = keys[i++];
            while (j < right)
                buffer[out++] = keys[j++];
        }
        keys.swap(buffer);
    }
}

} // namespace Kestrova

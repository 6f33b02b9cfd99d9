#pragma once

#include "database/TLogRowOptions.h"

#include <QDate>
#include <QString>

namespace Kestrova::Database {

// A query on the stored logs of one kiosk.
struct TLogQueryFilter
{
    enum Flag : quint32 {
        Ascending = 0x01,  // oldest first (default newest first)
        NoMulti = 0x02,    // leave out rows whose type is "MULTI"
        DateRange = 0x04,  // keep to from..to and order by date and time
        WithPhotos = 0x08, // fetch the three photos of each row in the same statement
        SingleRow = 0x10,  // only the row deviceLogsId; serial, range, order and page ignored
    };

    TLogRowOptions options;
    // The kiosk whose rows are wanted.
    QString serial;
    // Page size; -1 for every row.
    qint32 limit = -1;
    // The range, both days included; an invalid date leaves its end open.
    QDate from;
    QDate to;
    quint64 deviceLogsId = 0;
    quint32 flags = 0;

    bool Has(Flag flag) const { return (flags & flag) != 0; }
};

} // namespace Kestrova::Database

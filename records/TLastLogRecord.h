#pragma once

#include "records/TLogRecordKey.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace Kestrova {

class TLogRow;

// The log bookmark: the newest log record of a kiosk that the database holds, kept as JSON in
// the "lastLogRecord" column of the kiosk's Devices row.
class TLastLogRecord
{
public:
    static TLastLogRecord FromLogRow(const TLogRow &row);

    // A record number of the ring (0 to 7695) and a valid date and time.
    bool IsValid() const;
    // The record it names, to compare with rows (TLogRecordKey::Matches).
    TLogRecordKey Key() const { return TLogRecordKey{recordNo, date, time}; }
    // The date and time as local time of the computer; invalid for a time that the computer's
    // zone skips, which the bookmark itself still holds.
    QDateTime LocalDateTime() const;
    QJsonObject ToJson() const;
    // Reads the JSON form; a missing record number reads as 0. Returns IsValid.
    bool FromJson(const QJsonObject &object);

    static QString TableName();
    static QString ColumnName();

    qint32 recordNo = -1;
    // As the kiosk wrote them, in its local time, before any stamp (earlier builds wrote the
    // stamp of a record stamped with the present); kept apart so that no zone can make them
    // invalid or ambiguous.
    QDate date;
    QTime time;
};

} // namespace Kestrova

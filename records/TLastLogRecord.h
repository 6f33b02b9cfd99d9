#pragma once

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
    static TLastLogRecord FromLogRow(const TLogRow& row);

    // A record number of the ring (0 to 7695) and a valid date and time.
    bool IsValid() const;
    QJsonObject ToJson() const;
    // Reads the JSON form; a missing record number reads as 0. Returns IsValid.
    bool FromJson(const QJsonObject& object);

    static QString TableName();
    static QString ColumnName();

    qint32 recordNo = -1;
    QDateTime dateTime;  // local time
};

}  // namespace Kestrova

#include "records/TLastLogRecord.h"

#include "records/TLogRecordNo.h"
#include "records/TLogRow.h"

#include <QJsonValue>

namespace Kestrova {

namespace {
const QString kRecordNoKey = QStringLiteral("recordNo");
const QString kDateKey = QStringLiteral("date");
const QString kTimeKey = QStringLiteral("time");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kTimeFormat = QStringLiteral("HH:mm:ss");
} // namespace

TLastLogRecord TLastLogRecord::FromLogRow(const TLogRow &row)
{
    TLastLogRecord record;
    record.recordNo = row.RecordNo().Value();
    // The kiosk's own date and time, not a stamp: a later read of the record gives these again.
    record.date = row.WrittenDate();
    record.time = row.WrittenTime();
    return record;
}

bool TLastLogRecord::IsValid() const
{
    return TLogRecordNo::IsValidValue(recordNo) && date.isValid() && time.isValid();
}

QDateTime TLastLogRecord::LocalDateTime() const
{
    return QDateTime(date, time, Qt::LocalTime);
}

QJsonObject TLastLogRecord::ToJson() const
{
    return QJsonObject{
        {kRecordNoKey, recordNo},
        {kDateKey, date.toString(kDateFormat)},
        {kTimeKey, time.toString(kTimeFormat)},
    };
}

bool TLastLogRecord::FromJson(const QJsonObject &object)
{
    recordNo = object.value(kRecordNoKey).toInt(0);
    date = QDate::fromString(object.value(kDateKey).toString(), Qt::ISODate);
    time = QTime::fromString(object.value(kTimeKey).toString(), Qt::ISODate);
    // An unparsable part leaves neither: the date and time stand or fall together.
    if (!date.isValid() || !time.isValid()) {
        date = QDate();
        time = QTime();
    }
    return IsValid();
}

QString TLastLogRecord::TableName()
{
    return QStringLiteral("Devices");
}

QString TLastLogRecord::ColumnName()
{
    return QStringLiteral("lastLogRecord");
}

} // namespace Kestrova

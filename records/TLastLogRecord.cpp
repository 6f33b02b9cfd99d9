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
}  // namespace

TLastLogRecord TLastLogRecord::FromLogRow(const TLogRow& row)
{
    TLastLogRecord record;
    record.recordNo = row.RecordNo().Value();
    record.dateTime = row.LocalDateTime();
    return record;
}

bool TLastLogRecord::IsValid() const
{
    return TLogRecordNo::IsValidValue(recordNo) && dateTime.isValid();
}

QJsonObject TLastLogRecord::ToJson() const
{
    return QJsonObject{
        {kRecordNoKey, recordNo},
        {kDateKey, dateTime.date().toString(kDateFormat)},
        {kTimeKey, dateTime.time().toString(kTimeFormat)},
    };
}

bool TLastLogRecord::FromJson(const QJsonObject& object)
{
    recordNo = object.value(kRecordNoKey).toInt(0);
    const QDate date = QDate::fromString(object.value(kDateKey).toString(), Qt::ISODate);
    const QTime time = QTime::fromString(object.value(kTimeKey).toString(), Qt::ISODate);
    dateTime = (date.isValid() && time.isValid()) ? QDateTime(date, time, Qt::LocalTime) : QDateTime();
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

}  // namespace Kestrova

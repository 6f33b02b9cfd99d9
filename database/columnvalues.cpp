/*
 * Converts column values between the text form rows are read and saved in and typed QVariants,
 * chosen by column type. TTableBase reads each field through ColumnValueFromText and saves through
 * ColumnValueToText, except for DateTime columns, whose text it takes from the SQL object.
 * Unreadable text raises no error: numbers become 0, booleans false, and dates and times invalid
 * values.
 */
#include "database/columnvalues.h"

#include "sql/TNVXSQLColumn.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

namespace Kestrova::Database {

// Fallback for forms Qt's own ISO parser does not take. For "2024-03-05 14:07:09.5 +02:00" it
// yields 14:07:09.500 at an offset of 7200 seconds.
QDateTime DateTimeFromIsoText(const QString &text)
{
    // A fraction of any length, a blank or a "T" between date and time, and a blank before
    // the offset, as a server's own ISO styles write them.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})[T ](\\d{2}:\\d{2}:\\d{2})(?:\\.(\\d+))? "
                       "?(Z|[+-]\\d{2}:\\d{2})?$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch()) {
        return QDateTime();
    }
    const QDate date = QDate::fromString(match.captured(1), Qt::ISODate);
    QTime time = QTime::fromString(match.captured(2), Qt::ISODate);
    // Padding on the right keeps the fraction's place value: "5" becomes "500", so 500 ms, while
    // "1234567" is cut to 123 ms, not rounded.
    time = time.addMSecs(match.captured(3).leftJustified(3, '0').left(3).toInt());
    const QString offset = match.captured(4);
    if (offset.isEmpty()) {
        // Without an offset the time counts as local time.
        return QDateTime(date, time);
    }
    // The sign applies to hours and minutes together: "-03:30" gives -(10800 + 1800) = -12600
    // seconds.
    const int sign = offset.startsWith('-') ? -1 : 1;
    const int seconds
        = offset == QLatin1String("Z")
              ? 0
              : sign * (offset.mid(1, 2).toInt() * 3600 + offset.mid(4, 2).toInt() * 60);
    return QDateTime(date, time, Qt::OffsetFromUTC, seconds);
}

QVariant ColumnValueFromText(int type, const QString &text)
{
    switch (type) {
    case TNVXSQLColumn::Integer:
    case TNVXSQLColumn::BigInteger: {
        bool ok = false;
        // Text such as "12.5", or a number beyond 64 bits, fails as a whole and reads as 0.
        const qlonglong number = text.toLongLong(&ok, 10);
        return QVariant(ok ? number : 0LL);
    }
    case TNVXSQLColumn::Boolean: {
        // Only a number counts: a stored "true" or "yes" reads as false.
        bool ok = false;
        const qlonglong number = text.toLongLong(&ok, 10);
        return QVariant(ok && number != 0);
    }
    case TNVXSQLColumn::Real: {
        bool ok = false;
        const double number = text.toDouble(&ok);
        return QVariant(ok ? number : 0.0);
    }
    case TNVXSQLColumn::Text:
    case TNVXSQLColumn::BoundedText:
    case TNVXSQLColumn::Blob:
    case TNVXSQLColumn::NoType:
        return QVariant(text);
    case TNVXSQLColumn::Date:
        return QVariant(QDate::fromString(text, Qt::ISODate));
    case TNVXSQLColumn::Time:
        return QVariant(QTime::fromString(text, Qt::ISODate));
    case TNVXSQLColumn::DateTime: {
        const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
        return QVariant(time.isValid() ? time : DateTimeFromIsoText(text));
    }
    default:
        return QVariant();
    }
}

QString ColumnValueToText(int type, const QVariant &value)
{
    switch (type) {
    case TNVXSQLColumn::Integer:
    case TNVXSQLColumn::BigInteger:
    case TNVXSQLColumn::Real:
    case TNVXSQLColumn::Text:
    case TNVXSQLColumn::BoundedText:
    case TNVXSQLColumn::Blob:
    case TNVXSQLColumn::NoType:
        return value.toString();
    case TNVXSQLColumn::Boolean:
        // Written as a digit because ColumnValueFromText would read "true" back as false.
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case TNVXSQLColumn::Date: {
        const QDate date = value.toDate();
        return date.isValid() ? date.toString(Qt::ISODate) : QString();
    }
    case TNVXSQLColumn::Time: {
        const QTime time = value.toTime();
        return time.isValid() ? time.toString(Qt::ISODate) : QString();
    }
    case TNVXSQLColumn::DateTime: {
        const QDateTime dateTime = value.toDateTime();
        // Qt::ISODate writes whole seconds, so milliseconds are lost here.
        return dateTime.isValid() ? dateTime.toString(Qt::ISODate) : QString();
    }
    default:
        return QString();
    }
}

} // namespace Kestrova::Database

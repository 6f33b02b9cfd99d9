#include "database/columnvalues.h"

#include "sql/TNVXSQLColumn.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace Kestrova::Database {

QVariant ColumnValueFromText(int type, const QString &text)
{
    switch (type) {
    case TNVXSQLColumn::Integer:
    case TNVXSQLColumn::BigInteger: {
        bool ok = false;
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
    case TNVXSQLColumn::DateTime:
        return QVariant(QDateTime::fromString(text, Qt::ISODate));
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
        return dateTime.isValid() ? dateTime.toString(Qt::ISODate) : QString();
    }
    default:
        return QString();
    }
}

} // namespace Kestrova::Database

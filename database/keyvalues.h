#pragma once

#include <QVariant>

// Column values of the table classes' keys and references: a row that is not stored yet, or a
// reference to nothing, is -1 in its record and NULL in its column.
namespace Kestrova::Database {

// A null value below 0, so that a new row's key is generated and an absent reference is NULL.
inline QVariant KeyToValue(qint64 key)
{
    return key < 0 ? QVariant() : QVariant(qlonglong(key));
}

// -1 for a value that does not read as a number, NULL included.
inline qint64 KeyFromValue(const QVariant &value)
{
    bool ok = false;
    const qlonglong key = value.toLongLong(&ok);
    return ok ? key : -1;
}

// A reference to another table's row: -1 for none. A NULL reference reaches a record as 0,
// because rows are read as texts and an integer column's empty text reads as 0; the database
// never generates the key 0, so 0 is read as none too, and a record read without a reference
// is saved again without one instead of with a reference to a row that does not exist.
inline qint64 ReferenceFromValue(const QVariant &value)
{
    const qint64 key = KeyFromValue(value);
    return key > 0 ? key : -1;
}

} // namespace Kestrova::Database

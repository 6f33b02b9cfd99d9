#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// Conversions between the texts in which rows travel (record maps) and the typed values of the
// table classes' records, by the column's type code. Both directions are the same for every
// table; dates and times use the ISO 8601 forms of the Qt date and time classes.
namespace Kestrova::Database {

// A stored text as the value handed to a record: a 64-bit integer (0 for no number), a
// boolean (true for a non-zero integer, false for anything else), a double (0 for no number),
// a date, time or date-time (invalid when the text is not ISO 8601), the text itself for the
// text types, and a null value for an unknown type code.
QVariant ColumnValueFromText(int type, const QString &text);

// An ISO 8601 date and time with a fraction of any length (to the millisecond), a blank or a
// "T" between date and time, and an optional offset or "Z" (a blank may stand before it); local
// without an offset. Invalid for any other text.
QDateTime DateTimeFromIsoText(const QString &text);

// A record's value as the text to store: "1" or "0" for a boolean, ISO 8601 for dates and
// times, the value's own text otherwise. Null and invalid values, and unknown type codes, give
// an empty text, which is stored as NULL (a boolean gives "0").
QString ColumnValueToText(int type, const QVariant &value);

} // namespace Kestrova::Database

/*
 * Maps a Location row to a TLocationConfig and back, one column index at a time, and finds the
 * default site. SetValue turns a stored zone text into a zone only after a check of its shape, and
 * GetValue writes the zone's identifier. GetDefaultLocation looks up the marked key first and then
 * loads that row through the base class's record mapping.
 */
#include "database/TLocationConfigTable.h"

#include "database/keyvalues.h"
#include "database/tabledefinitions.h"

namespace Kestrova::Database {

namespace {

// GetValue and SetValue switch on these column positions, counted from 0 to 6. A name inserted in
// the middle renumbers those after it, so the order must match the table's columns.
enum : int {
    IdIndex,
    NameIndex,
    EmailConfigIndex,
    TimezoneIndex,
    NotificationConfigIndex,
    DefaultConfigIndex,
    UserListsIndex
};

// Whether a stored identifier has the shape of an IANA zone name ("Australia/Sydney",
// "Etc/GMT+10", "UTC+10:00"). Qt opens the zone file named by the identifier, so a text from
// the shared database must not be able to lead that open outside the zone folder.
bool IsZoneIdShape(const QByteArray &id)
{
    if (id.isEmpty()) {
        return false;
    }
    for (const QByteArray &section : id.split('/')) {
        // Empty sections rule out a leading, trailing or doubled "/": "/etc/x" splits into "",
        // "etc" and "x" and fails at once. "." and ".." are refused as whole sections because the
        // character test below lets dots through.
        if (section.isEmpty() || section == "." || section == "..") {
            return false;
        }
        for (const char c : section) {
            const bool letterOrDigit
                = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            if (!letterOrDigit && c != '_' && c != '-' && c != '+' && c != ':' && c != '.') {
                return false;
            }
        }
    }
    return true;
}

// A refused identifier gives an invalid zone, for which TimeZone() later returns its fallback.
QTimeZone ZoneFromId(const QByteArray &id)
{
    return IsZoneIdShape(id) ? QTimeZone(id) : QTimeZone();
}

} // namespace

const TNVXSQLTable &TLocationConfigTable::BaseTable() const
{
    return LocationBaseTable();
}

const TNVXSQLTable &TLocationConfigTable::Table() const
{
    return LocationTable();
}

QVariant TLocationConfigTable::GetValue(const TLocationConfig &record, int index) const
{
    switch (index) {
    case IdIndex:
        return KeyToValue(record.LocationID());
    case NameIndex:
        return record.Name();
    case EmailConfigIndex:
        return KeyToValue(record.EmailConfigID());
    case TimezoneIndex:
        // A record with an invalid zone yields the system zone's identifier, so writing it back
        // stores that and not the text that was read.
        return record.TimeZone(QTimeZone::systemTimeZone()).id();
    case NotificationConfigIndex:
        return KeyToValue(record.NotificationConfigID());
    case DefaultConfigIndex:
        return record.DefaultConfig();
    case UserListsIndex:
        return KeyToValue(record.UserListsID());
    default:
        return QVariant();
    }
}

void TLocationConfigTable::SetValue(TLocationConfig &record, int index, const QVariant &value) const
{
    switch (index) {
    case IdIndex:
        record.SetLocationID(KeyFromValue(value));
        break;
    case NameIndex:
        record.SetName(value.toString());
        break;
    case EmailConfigIndex:
        record.SetEmailConfigID(ReferenceFromValue(value));
        break;
    case TimezoneIndex:
        record.SetTimeZone(ZoneFromId(value.toString().toUtf8()));
        break;
    case NotificationConfigIndex:
        record.SetNotificationConfigID(ReferenceFromValue(value));
        break;
    case DefaultConfigIndex:
        record.SetDefaultConfig(value.toBool());
        break;
    case UserListsIndex:
        record.SetUserListsID(ReferenceFromValue(value));
        break;
    default:
        break;
    }
}

// Every failure on the way, from no marked site to an unreadable row, ends in an empty record, so
// callers test IsValid() or the key and get no error text.
TLocationConfig TLocationConfigTable::GetDefaultLocation() const
{
    const TNVXSQLResult marked = Sql().SelectFirst(
        QStringLiteral("SELECT LocationID FROM Location WHERE DefaultConfig = 1;"));
    if (!marked.IsOk()) {
        return TLocationConfig();
    }
    bool ok = false;
    const qint64 id = marked.Record().value(0).toLongLong(&ok);
    // Negative keys stand for "no record" in TLocationConfig, so one is never looked up.
    if (!ok || id < 0) {
        return TLocationConfig();
    }
    const TNVXSQLResult row = Sql().SelectFirst(SelectByIdQuery(), {qlonglong(id)});
    if (!row.IsOk()) {
        return TLocationConfig();
    }
    TLocationConfig location;
    // The record may be partly filled when the mapping fails, so a fresh empty one is returned
    // instead.
    return FromRecordMap(TNVXSQLBase::RecordToMap(row.Record()), location) ? location
                                                                           : TLocationConfig();
}

} // namespace Kestrova::Database

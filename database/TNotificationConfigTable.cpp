/*
 * Carries the fields of a notification record to and from the columns of its table by position. A
 * save in TTableBase asks GetValue for the field at each position and stores it as text; a row
 * being read comes back through SetValue. The two switches therefore have to mirror each other.
 */
#include "database/TNotificationConfigTable.h"

#include "database/keyvalues.h"
#include "database/tabledefinitions.h"

namespace Kestrova::Database {

namespace {

// The order has to be that of the columns in NotificationConfigTable(): TTableBase pairs position
// i with Columns()[i], so swapped entries would store one field under the other's name.
enum : int {
    IdIndex,
    NameIndex,
    UrlIndex,
    MethodIndex,
    HeadersIndex,
    MessageIndex,
    ResultLimitIndex,
    AlwaysSendIndex
};

} // namespace

const TNVXSQLTable &TNotificationConfigTable::BaseTable() const
{
    return NotificationConfigTable();
}

QVariant TNotificationConfigTable::GetValue(const TNotificationConfig &record, int index) const
{
    switch (index) {
    case IdIndex:
        return KeyToValue(record.NotificationConfigID());
    case NameIndex:
        return record.Name();
    case UrlIndex:
        return record.Url();
    case MethodIndex:
        return record.MethodText();
    case HeadersIndex:
        return record.HeadersText();
    case MessageIndex:
        return record.Message();
    case ResultLimitIndex:
        // A save stores this text, so a reloaded limit is no more precise than ToString(1) writes
        // it.
        return record.ResultLimit().ToString(1);
    case AlwaysSendIndex:
        return record.AlwaysSend();
    default:
        return QVariant();
    }
}

void TNotificationConfigTable::SetValue(TNotificationConfig &record, int index,
                                        const QVariant &value) const
{
    switch (index) {
    case IdIndex:
        record.SetNotificationConfigID(KeyFromValue(value));
        break;
    case NameIndex:
        record.SetName(value.toString());
        break;
    case UrlIndex:
        record.SetUrl(value.toString());
        break;
    case MethodIndex:
        // Has to understand what MethodText returns, as that is the text a save stores.
        record.SetMethodByName(value.toString());
        break;
    case HeadersIndex:
        record.SetHeadersFromText(value.toString());
        break;
    case MessageIndex:
        record.SetMessage(value.toString());
        break;
    case ResultLimitIndex:
        record.SetResultLimit(
            TConcentration::Parse(value.toString(), 0.0, TNotificationConfig::DefaultLimitUnit));
        break;
    case AlwaysSendIndex:
        record.SetAlwaysSend(value.toBool());
        break;
    default:
        break;
    }
}

} // namespace Kestrova::Database

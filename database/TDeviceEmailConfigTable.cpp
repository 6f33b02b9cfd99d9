/*
 * Translates between a mail notification record and the values of its database row, one column
 * position at a time. GetValue and SetValue switch over the same positions and have to stay mirror
 * images, or a saved record would not read back as it was. Unknown positions give a null value and
 * are ignored when set.
 */
#include "database/TDeviceEmailConfigTable.h"

#include "database/keyvalues.h"
#include "database/tabledefinitions.h"

namespace Kestrova::Database {

namespace {

// Counted from 0 in the table's column order, so a name inserted in the middle moves each later
// one to another column.
enum : int {
    IdIndex,
    ToAddressesIndex,
    SmsAddressIndex,
    SubjectIndex,
    MessageIndex,
    ResultLimitIndex,
    NameIndex
};

QStringList SplitAddresses(const QVariant &value)
{
    // Skipping empty parts makes "a,,b" two addresses and an empty or null value an empty list,
    // not a list of one empty address. Spaces stay: "a, b" gives "a" and " b".
    return value.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
}

} // namespace

const TNVXSQLTable &TDeviceEmailConfigTable::BaseTable() const
{
    return EmailConfigBaseTable();
}

const TNVXSQLTable &TDeviceEmailConfigTable::Table() const
{
    return EmailConfigTable();
}

TNVXSQLColumn TDeviceEmailConfigTable::NameColumn() const
{
    return Column(NameIndex);
}

QVariant TDeviceEmailConfigTable::GetValue(const TDeviceEmailConfig &record, int index) const
{
    switch (index) {
    case IdIndex:
        return KeyToValue(record.EmailConfigID());
    case ToAddressesIndex:
        return record.ToAddresses().join(QLatin1Char(','));
    case SmsAddressIndex:
        return record.SMSAddresses().join(QLatin1Char(','));
    case SubjectIndex:
        return record.Subject();
    case MessageIndex:
        return record.Message();
    case ResultLimitIndex:
        return record.ResultLimit().ToString(1);
    case NameIndex:
        return record.Name();
    default:
        return QVariant();
    }
}

void TDeviceEmailConfigTable::SetValue(TDeviceEmailConfig &record, int index,
                                       const QVariant &value) const
{
    switch (index) {
    case IdIndex:
        record.SetEmailConfigID(KeyFromValue(value));
        break;
    case ToAddressesIndex:
        record.SetToAddresses(SplitAddresses(value));
        break;
    case SmsAddressIndex:
        record.SetSMSAddresses(SplitAddresses(value));
        break;
    case SubjectIndex:
        record.SetSubject(value.toString());
        break;
    case MessageIndex:
        record.SetMessage(value.toString());
        break;
    case ResultLimitIndex:
        // Text without a unit is read in the unit that a new record's limit starts with.
        record.SetResultLimit(
            TConcentration::Parse(value.toString(), 0.0, TDeviceEmailConfig::DefaultLimitUnit));
        break;
    case NameIndex:
        record.SetName(value.toString());
        break;
    default:
        break;
    }
}

} // namespace Kestrova::Database

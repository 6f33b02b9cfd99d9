/*
 * Maps a kiosk configuration record to and from its database columns by index, and supplies the
 * query that finds a row by serial. Reading and writing switch over the same indexes, so a new
 * column needs an entry in the enum and a case in both.
 */
#include "database/TDeviceConfigTable.h"

#include "database/keyvalues.h"
#include "database/tabledefinitions.h"

namespace Kestrova::Database {

namespace {

// The order must match the columns of the table definition, since these values serve as column
// positions.
enum : int { IdIndex, LocationIndex, DeviceNameIndex, HostNameIndex, DisabledIndex };

} // namespace

const TNVXSQLTable &TDeviceConfigTable::BaseTable() const
{
    return DeviceConfigsBaseTable();
}

const TNVXSQLTable &TDeviceConfigTable::Table() const
{
    return DeviceConfigsTable();
}

TNVXSQLColumn TDeviceConfigTable::NameColumn() const
{
    return Column(DeviceNameIndex);
}

QString TDeviceConfigTable::SelectBySerialQuery() const
{
    // The serial lives in Devices, hence the join. An unknown serial makes the subquery NULL,
    // which equals nothing, so no row comes back.
    return QStringLiteral("SELECT C.*, D.serial AS serial FROM DeviceConfigs C LEFT JOIN Devices D "
                          "ON C.DevicesID = D.DevicesID WHERE D.DevicesID = (SELECT DevicesID "
                          "FROM Devices WHERE serial = ?)");
}

QVariant TDeviceConfigTable::GetValue(const TDeviceConfig &record, int index) const
{
    switch (index) {
    case IdIndex:
        return KeyToValue(record.DevicesID());
    case LocationIndex:
        return KeyToValue(record.LocationID());
    case DeviceNameIndex:
        return record.DeviceName();
    case HostNameIndex:
        return record.HostName();
    case DisabledIndex:
        return record.Disabled();
    default:
        return QVariant();
    }
}

void TDeviceConfigTable::SetValue(TDeviceConfig &record, int index, const QVariant &value) const
{
    switch (index) {
    case IdIndex:
        record.SetDevicesID(KeyFromValue(value));
        break;
    case LocationIndex:
        // A kiosk may have no location, so this column goes through the reference conversion
        // instead of the one for the row's own key.
        record.SetLocationID(ReferenceFromValue(value));
        break;
    case DeviceNameIndex:
        record.SetDeviceName(value.toString());
        break;
    case HostNameIndex:
        record.SetHostName(value.toString());
        break;
    case DisabledIndex:
        record.SetDisabled(value.toBool());
        break;
    default:
        break;
    }
}

} // namespace Kestrova::Database

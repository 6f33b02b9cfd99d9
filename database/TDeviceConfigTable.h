#pragma once

#include "database/TDeviceConfig.h"
#include "database/TTableBase.h"

namespace Kestrova::Database {

template <>
struct TTableRecordKey<TDeviceConfig>
{
    static qint64 Of(const TDeviceConfig &record) { return record.DevicesID(); }
};

// DeviceConfigs, first created as DeviceLocations. Listed by DeviceName; the key is the
// kiosk's DevicesID and is written with the row, not generated.
class TDeviceConfigTable : public TTableBase<TDeviceConfig>
{
public:
    using TTableBase::TTableBase;

    const TNVXSQLTable &BaseTable() const override;
    const TNVXSQLTable &Table() const override;
    TNVXSQLColumn NameColumn() const override;
    // Every DeviceConfigs column of the kiosk's row and its serial as the field Serial; binds
    // the serial.
    QString SelectBySerialQuery() const override;
    bool KeyIsGenerated() const override { return false; }

    // 0 DevicesID, 1 LocationID, 2 DeviceName, 3 HostName, 4 Disabled.
    QVariant GetValue(const TDeviceConfig &record, int index) const override;
    void SetValue(TDeviceConfig &record, int index, const QVariant &value) const override;
};

} // namespace Kestrova::Database

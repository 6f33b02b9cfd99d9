#pragma once

#include <QMetaType>
#include <QString>

namespace Kestrova::Database {

// One row of DeviceConfigs: how one kiosk is shown and where it stands. Its key is the
// kiosk's own DevicesID.
class TDeviceConfig
{
public:
    qint64 DevicesID() const { return m_devicesId; }
    void SetDevicesID(qint64 id) { m_devicesId = id; }
    QString DeviceName() const { return m_deviceName; }
    void SetDeviceName(const QString &name) { m_deviceName = name; }
    QString HostName() const { return m_hostName; }
    void SetHostName(const QString &name) { m_hostName = name; }
    // The kiosk's Location row; -1 for none.
    qint64 LocationID() const { return m_locationId; }
    void SetLocationID(qint64 id) { m_locationId = id; }
    bool Disabled() const { return m_disabled; }
    void SetDisabled(bool disabled) { m_disabled = disabled; }

    // The record belongs to a kiosk: its DevicesID is not negative.
    bool IsValid() const { return m_devicesId >= 0; }

private:
    qint64 m_devicesId = -1;
    QString m_deviceName;
    QString m_hostName;
    qint64 m_locationId = -1;
    bool m_disabled = false;
};

} // namespace Kestrova::Database

Q_DECLARE_METATYPE(Kestrova::Database::TDeviceConfig)

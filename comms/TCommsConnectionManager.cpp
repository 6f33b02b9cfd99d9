#include "comms/TCommsConnectionManager.h"

#include <QMutexLocker>

namespace Kestrova {

TCommsConnectionManager::TCommsConnectionManager(std::shared_ptr<TKVSettingsBase> settings, QObject *parent)
    : TCommsAPI(parent), settings(std::move(settings))
{
}

TCommsConnectionManager::~TCommsConnectionManager() = default;

bool TCommsConnectionManager::IsLoggedIn() const
{
    QMutexLocker lock(&mutex);
    return loggedIn;
}

TStatus TCommsConnectionManager::Status() const
{
    QMutexLocker lock(&mutex);
    return status;
}

TDiagnostics TCommsConnectionManager::Diagnostics() const
{
    QMutexLocker lock(&mutex);
    return diagnostics;
}

Database::TDeviceState TCommsConnectionManager::DeviceState() const
{
    QMutexLocker lock(&mutex);
    return device;
}

void TCommsConnectionManager::SetDatabaseConnection(const TNVXSQLSettings &)
{
}

QStringList TCommsConnectionManager::SerialPortNames() const
{
    return {};
}

QStringList TCommsConnectionManager::DevicePortNames() const
{
    return {};
}

QList<TSerialPortInfo> TCommsConnectionManager::DevicePorts() const
{
    return {};
}

void TCommsConnectionManager::AutoConnectToUSB()
{
    emit PortsChanged();
}

} // namespace Kestrova

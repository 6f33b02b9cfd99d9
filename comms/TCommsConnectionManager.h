#pragma once

#include "comms/TCommsAPI.h"
#include "comms/TSerialPortInfo.h"
#include "database/TDeviceState.h"
#include "foundation/TKVSettingsBase.h"
#include "foundation/TNVXSQLSettings.h"
#include "records/TDiagnostics.h"
#include "records/TStatus.h"

#include <QMutex>
#include <QObject>

#include <memory>

namespace Kestrova {

// The connection manager of the communication thread: it lives in that thread and is reached
// by other threads through queued calls and queued signals.
class TCommsConnectionManager : public TCommsAPI
{
    Q_OBJECT

public:
    explicit TCommsConnectionManager(std::shared_ptr<TKVSettingsBase> settings, QObject *parent = nullptr);
    ~TCommsConnectionManager() override;

    TCommsConnectionManager(const TCommsConnectionManager &) = delete;
    TCommsConnectionManager &operator=(const TCommsConnectionManager &) = delete;

    bool IsLoggedIn() const;
    TStatus Status() const;
    TDiagnostics Diagnostics() const;
    Database::TDeviceState DeviceState() const;
    void SetDatabaseConnection(const TNVXSQLSettings &connection);
    QStringList SerialPortNames() const;
    QStringList DevicePortNames() const;
    QList<TSerialPortInfo> DevicePorts() const;

signals:
    void AttemptingConnection();
    void LoggedIn();
    void StatusChanged(Kestrova::TStatus status_);
    void DiagnosticsChanged(Kestrova::TDiagnostics diagnostics_);
    void PortsChanged();

public slots:
    void AutoConnectToUSB();

private:
    std::shared_ptr<TKVSettingsBase> settings;
    mutable QMutex mutex;
    bool loggedIn = false;
    TStatus status;
    TDiagnostics diagnostics;
    Database::TDeviceState device;
};

} // namespace Kestrova

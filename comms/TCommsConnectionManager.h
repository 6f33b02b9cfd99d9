#pragma once

#include "comms/TCommsAPI.h"
#include "comms/TSerialPortInfo.h"

#include "database/TDeviceState.h"
#include "foundation/TKVSettingsBase.h"
#include "foundation/TNVXSQLSettings.h"
#include "records/TDiagnostics.h"
#include "records/TStatus.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <mutex>

namespace Kestrova {

namespace Database {
class TKVDatabase;
}

class TNVXRS232Comms;

// The request catalogue of the communication thread, which also logs in when the link opens,
// polls the kiosk's status and diagnostics every 500 ms (not while a download or
// synchronisation of the catalogue runs) and publishes them, keeps the kiosk's Devices row in
// a database connection of its own, flags logs the database does not hold yet, and opens a USB
// kiosk by itself when one is plugged in.
//
// It lives in the thread that constructs it (the communication thread); its slots run there.
// The getters below are safe from any thread and answer copies.
class TCommsConnectionManager : public TCommsAPI
{
    Q_OBJECT

public:
    // The kiosk's USB identifiers.
    static constexpr quint16 UsbVendorId = 0x145A;
    static constexpr quint16 UsbProductId = 0x2002;
    static constexpr int PollIntervalMs = 500;
    static constexpr int PortWatchIntervalMs = 300;

    explicit TCommsConnectionManager(std::shared_ptr<TKVSettingsBase> settings,
                                     QObject *parent = nullptr);
    ~TCommsConnectionManager() override;

    TCommsConnectionManager(const TCommsConnectionManager &) = delete;
    TCommsConnectionManager &operator=(const TCommsConnectionManager &) = delete;

    bool IsLoggedIn() const;
    bool LogsPending() const;
    TStatus Status() const;
    TDiagnostics Diagnostics() const;
    Database::TDeviceState DeviceState() const;
    // The polled diagnostics report at least that firmware version.
    bool FirmwareAtLeast(const QString &version) const;

    // The ports present now, as the system lists them.
    static QStringList SerialPortNames();
    static QList<TSerialPortInfo> AvailablePorts();
    // The kiosk's USB ports, in system order.
    static QList<TSerialPortInfo> DevicePorts();
    static QStringList DevicePortNames();

    // Stores the connection and connects the manager's own database to it in the
    // communication thread.
    void SetDatabaseConnection(const TNVXSQLSettings &connection);

    // Stops polling and releases the link, the port watcher and the database. The
    // communication thread calls it before its loop's end lets the manager go, so that nothing
    // of the thread outlives it; the manager is a dead link afterwards. Communication thread.
    void ShutDown();

signals:
    void AttemptingConnection();
    void LoggedIn();
    void StatusChanged(Kestrova::TStatus status_);
    void DiagnosticsChanged(Kestrova::TDiagnostics diagnostics_);
    void PortsChanged();

public slots:
    void AutoConnectToUSB();
    void StartPolling();
    void StopPolling();
    void Poll();
    void OnPortsChanged(QList<Kestrova::TSerialPortInfo> newPorts);
    void ConnectToDatabase();

private:
    // One request each; true when it succeeded.
    // One poll request (its own time-out and re-sends, the link closed on failure);
    // linkChanged tells whether the link closed or reopened meanwhile.
    TCommsManagerResult SendPoll(const QString &cgi, bool &linkChanged);
    bool PollStatus();
    bool PollDiagnostics();
    void LoginTick();
    // The link opened or closed since the tick took this count.
    bool LinkChangedSince(quint64 count) const { return linkChanges != count; }
    bool Stopping() const;
    bool DatabaseOpen() const;
    void UpdateDeviceRow(const TStatus &status);
    bool ComputeLogsPending(const TDiagnostics &diagnostics);

    std::shared_ptr<TKVSettingsBase> settings;
    QTimer pollTimer;
    std::unique_ptr<Database::TKVDatabase> database;
    TNVXRS232Comms *portWatcher = nullptr;

    // Guards the values other threads read, and the stored database connection; held only
    // for single reads and writes.
    mutable std::mutex stateMutex;
    Database::TDeviceState deviceState;
    TStatus status;
    TDiagnostics diagnostics;
    TNVXSQLSettings databaseConnection;
    bool logsPending = false;

    // Communication thread only.
    int pollPhase = 3;
    bool inTick = false;
    // Counts the link's opens and closes, so that a tick can tell its link is gone.
    quint64 linkChanges = 0;
};

} // namespace Kestrova

#include "comms/TCommsConnectionManager.h"

#include "comms/TNVXRS232Comms.h"

#include "database/TDeviceStateTable.h"
#include "database/TKVDatabase.h"
#include "foundation/sharedfunctions.h"
#include "records/TLastLogRecord.h"
#include "records/TLogRecordNo.h"

#include <QThread>

#include <mutex>

namespace Kestrova {

using Database::TDeviceState;
using Database::TDeviceStateTable;
using Database::TKVDatabase;

namespace {

// Both polls wait at most this long for the command manager, and try twice.
constexpr int PollTimeoutMs = 10000;
constexpr int PollRetries = 1;
// From this kiosk firmware on, the link takes its longer command limit.
const char *const ExtendedLengthFirmware = "1.1000";
// Before opening a newly plugged kiosk, its port is given a moment to settle.
constexpr unsigned long PortSettleMs = 100;

// TDeviceState's assignment keeps the target's own DevicesID; this takes the source's too.
void Replace(TDeviceState &target, const TDeviceState &source)
{
    target = source;
    target.SetDevicesID(source.DevicesID());
}

TNVXSQLSettings NoDatabase()
{
    TNVXSQLSettings none;
    none.SetType(TNVXSQLSettings::TypeNone);
    return none;
}

} // namespace

TCommsConnectionManager::TCommsConnectionManager(std::shared_ptr<TKVSettingsBase> settings,
                                                 QObject *parent)
    : TCommsAPI(parent),
      settings(std::move(settings)),
      database(std::make_unique<TKVDatabase>(this->settings, NoDatabase())),
      databaseConnection(NoDatabase())
{
    pollTimer.setInterval(PollIntervalMs);
    connect(&pollTimer, &QTimer::timeout, this, &TCommsConnectionManager::Poll);

    // Counted at once, so that a tick waiting on a request learns of it before the queued
    // slots below run.
    connect(
        this, &TCommsManager::Connected, this, [this] { ++linkChanges; }, Qt::DirectConnection);
    connect(
        this, &TCommsManager::Disconnected, this, [this] { ++linkChanges; }, Qt::DirectConnection);
    connect(this, &TCommsManager::Connected, this, &TCommsConnectionManager::StartPolling,
            Qt::QueuedConnection);
    connect(this, &TCommsManager::Disconnected, this, &TCommsConnectionManager::StopPolling,
            Qt::QueuedConnection);

    portWatcher = new TNVXRS232Comms(this);
    connect(portWatcher, &TNVXRS232Comms::PortsChangedNew, this,
            &TCommsConnectionManager::OnPortsChanged);
    portWatcher->SetPortPollInterval(PortWatchIntervalMs);
    portWatcher->StartPortPolling();
}

TCommsConnectionManager::~TCommsConnectionManager()
{
    ShutDown();
}

void TCommsConnectionManager::ShutDown()
{
    pollTimer.stop();
    delete portWatcher;
    portWatcher = nullptr;
    if (database) {
        database->Close();
        database.reset();
    }
    ShutDownLink();
}

// --- what other threads read --------------------------------------------------------------

bool TCommsConnectionManager::IsLoggedIn() const
{
    return LinkSession().LoggedIn();
}

bool TCommsConnectionManager::LogsPending() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return logsPending;
}

TStatus TCommsConnectionManager::Status() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return status;
}

TDiagnostics TCommsConnectionManager::Diagnostics() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return diagnostics;
}

TDeviceState TCommsConnectionManager::DeviceState() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    TDeviceState copy(deviceState);
    return copy;
}

bool TCommsConnectionManager::FirmwareAtLeast(const QString &version) const
{
    return VersionAtLeast(Diagnostics().Firmware(), version);
}

QStringList TCommsConnectionManager::SerialPortNames()
{
    return TNVXRS232Comms::PortNames();
}

QList<TSerialPortInfo> TCommsConnectionManager::AvailablePorts()
{
    return TNVXRS232Comms::AvailablePorts();
}

QList<TSerialPortInfo> TCommsConnectionManager::DevicePorts()
{
    QList<TSerialPortInfo> ports;
    for (const TSerialPortInfo &port : TNVXRS232Comms::AvailablePorts()) {
        if (port.hasVendorIdentifier() && port.vendorIdentifier() == UsbVendorId
            && port.hasProductIdentifier() && port.productIdentifier() == UsbProductId)
            ports << port;
    }
    return ports;
}

QStringList TCommsConnectionManager::DevicePortNames()
{
    QStringList names;
    for (const TSerialPortInfo &port : DevicePorts())
        names << port.portName();
    return names;
}

void TCommsConnectionManager::SetDatabaseConnection(const TNVXSQLSettings &connection)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        databaseConnection = connection;
    }
    QMetaObject::invokeMethod(this, "ConnectToDatabase", Qt::QueuedConnection);
}

// --- communication thread -----------------------------------------------------------------

void TCommsConnectionManager::ConnectToDatabase()
{
    TNVXSQLSettings connection;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        connection = databaseConnection;
    }
    // A database that cannot be connected leaves the manager as without one: it keeps no
    // Devices row and flags no pending logs.
    if (database)
        static_cast<void>(database->Connect(connection));
}

bool TCommsConnectionManager::DatabaseOpen() const
{
    return database && database->IsOpen();
}

bool TCommsConnectionManager::Stopping() const
{
    return QThread::currentThread()->isInterruptionRequested();
}

void TCommsConnectionManager::StartPolling()
{
    // The login follows at once.
    pollTimer.setInterval(1);
    pollTimer.start();
}

void TCommsConnectionManager::StopPolling()
{
    pollTimer.stop();
    SetFirmwareVersion(QString());
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        status = TStatus();
        diagnostics = TDiagnostics();
        Replace(deviceState, TDeviceState());
        logsPending = false;
    }
    emit StatusChanged(TStatus());
    emit DiagnosticsChanged(TDiagnostics());
}

void TCommsConnectionManager::Poll()
{
    // The tick's requests serve this thread's events while they wait; a timeout among them
    // must not start another tick.
    if (inTick)
        return;
    inTick = true;
    struct tEndTick
    {
        bool &flag;
        ~tEndTick() { flag = false; }
    } endTick{inTick};

    if (!IsLoggedIn()) {
        const quint64 link = linkChanges;
        LoginTick();
        if (!IsLoggedIn() || LinkChangedSince(link) || Stopping())
            return;
    }

    // A download or synchronisation has the link to itself: a poll between two of its requests
    // would hold the link while it waits, and against a silent kiosk for seconds.
    if (IsBusy() || JobRunning())
        return;
    switch (pollPhase) {
    case 0:
        pollPhase = 1;
        break;
    case 1:
        if (PollStatus())
            pollPhase = 2;
        break;
    case 2:
        if (PollDiagnostics())
            pollPhase = 1;
        break;
    default:
        break;
    }
}

void TCommsConnectionManager::LoginTick()
{
    const quint64 link = linkChanges;
    // A tick whose link closed or opened again under it, or whose thread is stopping, leaves
    // the link and the timer to what happened meanwhile.
    const auto overtaken = [this, link] {
        return LinkChangedSince(link) || !Transport() || !Transport()->IsConnected() || Stopping();
    };

    QString errorText;
    const bool granted = Login(errorText);
    if (overtaken())
        return;
    if (!granted) {
        if (errorText.isEmpty())
            errorText = QStringLiteral("Failed to Login");
        emit Error(TCommsBase::ErrorLoginFailed, errorText);
        CloseConnectionBlocking();
        return;
    }

    bool polled = PollStatus();
    if (polled && !overtaken())
        polled = PollDiagnostics();
    if (overtaken())
        return;
    if (!polled) {
        CloseConnectionBlocking();
        return;
    }

    pollPhase = 0;
    LinkSession().SetLoggedIn(true);
    emit LoggedIn();
    if (overtaken())
        return;
    pollTimer.setInterval(PollIntervalMs);
    pollTimer.start();
    if (FirmwareAtLeast(QLatin1String(ExtendedLengthFirmware)) && Transport())
        Transport()->SetExtendedLength(true);
}

TCommsManagerResult TCommsConnectionManager::SendPoll(const QString &cgi, bool &linkChanged)
{
    const quint64 link = linkChanges;
    TCommsCommand command = MakeCommand(cgi);
    command.SetTimeout(PollTimeoutMs);
    command.SetRetries(PollRetries);
    command.SetCloseLinkOnFailure(true);
    const TCommsManagerResult result = SendCommandBlocking(command);
    linkChanged = LinkChangedSince(link);
    return result;
}

bool TCommsConnectionManager::PollStatus()
{
    bool linkChanged = false;
    TCommsManagerResult result = SendPoll(QStringLiteral("status.cgi"), linkChanged);
    // What a closed link answered belongs to no kiosk any more.
    if (linkChanged)
        return false;

    TStatus polled;
    if (result.Success()) {
        const bool parsed = polled.ParseXml(result.Data());
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            status = polled;
        }
        if (!parsed)
            result.SetResult(false, QStringLiteral("Failed to parse status"));
    }
    if (result.Success() && polled.IsValid()) {
        SetFirmwareVersion(polled.Firmware());
        UpdateDeviceRow(polled);
        emit StatusChanged(polled);
    }
    return result.Success();
}

void TCommsConnectionManager::UpdateDeviceRow(const TStatus &polled)
{
    const QDateTime now = settings ? settings->LocalNow() : QDateTime::currentDateTime();
    // A kiosk without a row gets a new record, which the save below inserts.
    TDeviceState record(polled.Serial(), now, TDeviceState::Online);
    if (DatabaseOpen()) {
        TDeviceStateTable &table = database->DeviceStateTable();
        const TNVXSQLResult row
            = database->SQL().SelectFirst(table.SelectByNameQuery(), {polled.Serial()});
        TDeviceState stored;
        if (row.IsOk() && table.FromRecordMap(TNVXSQLBase::RecordToMap(row.Record()), stored))
            record.SetDevicesID(stored.DevicesID());
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        Replace(deviceState, record);
    }
    if (!DatabaseOpen())
        return;
    TDeviceStateTable &table = database->DeviceStateTable();
    // Failures are left for the next poll to try again.
    static_cast<void>(table.Save(record));
    static_cast<void>(table.SetJsonColumn(polled.ToJson(), table.ColumnIndex(TStatus::ColumnName()),
                                          QStringLiteral("serial"), polled.Serial()));
}

bool TCommsConnectionManager::PollDiagnostics()
{
    bool linkChanged = false;
    TCommsManagerResult result = SendPoll(QStringLiteral("diagnostics.cgi"), linkChanged);
    if (linkChanged)
        return false;

    TDiagnostics polled;
    if (result.Success()) {
        const bool parsed = polled.ParseXml(result.Data());
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            diagnostics = polled;
        }
        if (!parsed)
            result.SetResult(false, QStringLiteral("Failed to parse diagnostics"));
    }
    if (result.Success() && polled.IsValid()) {
        const bool pending = ComputeLogsPending(polled);
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            logsPending = pending;
        }
        emit DiagnosticsChanged(polled);
    } else {
        std::lock_guard<std::mutex> lock(stateMutex);
        logsPending = false;
    }
    return result.Success();
}

bool TCommsConnectionManager::ComputeLogsPending(const TDiagnostics &polled)
{
    // A kiosk that reports no log position has nothing to compare.
    if ((polled.LogRecord() == 0 && polled.OldestLogRecord() == 0) || !DatabaseOpen())
        return false;
    TDeviceStateTable &table = database->DeviceStateTable();
    // Shown to the companion server only; the next poll writes it again.
    static_cast<void>(table.SetJsonColumn(polled.ToJson(),
                                          table.ColumnIndex(TDiagnostics::ColumnName()),
                                          QStringLiteral("serial"), polled.Serial()));
    const TLastLogRecord bookmark = database->GetLastLogRecord(polled.Serial());
    if (!bookmark.IsValid())
        return true;
    TLogRecordNo next(bookmark.recordNo);
    ++next;
    return next.Value() != polled.LogRecord();
}

void TCommsConnectionManager::AutoConnectToUSB()
{
    if (portWatcher)
        emit portWatcher->PortsChangedNew(DevicePorts());
}

void TCommsConnectionManager::OnPortsChanged(QList<TSerialPortInfo> newPorts)
{
    // A link on its way open is left to finish; a second open would change nothing.
    if (Settings().LinkType() == TCommsManagerSettings::LinkUsb && !LinkOpenOrOpening()
        && !newPorts.isEmpty()) {
        for (const TSerialPortInfo &port : newPorts) {
            if (!port.hasVendorIdentifier() || port.vendorIdentifier() != UsbVendorId
                || !port.hasProductIdentifier() || port.productIdentifier() != UsbProductId)
                continue;
            emit AttemptingConnection();
            TCommsManagerSettings usb = Settings();
            usb.SetSerialPortName(port.portName());
            SetConfig(usb);
            QThread::msleep(PortSettleMs);
            OpenConnection();
            break;
        }
    }
    emit PortsChanged();
}

} // namespace Kestrova

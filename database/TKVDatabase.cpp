#include "database/TKVDatabase.h"

#include "database/TDeviceConfigTable.h"
#include "database/TDeviceEmailConfigTable.h"
#include "database/TDeviceStateTable.h"
#include "database/TLocationConfigTable.h"
#include "database/TNotificationConfigTable.h"
#include "database/TUserListConfigTable.h"
#include "foundation/systemservices.h"
#include "sql/TNVXSQLDummy.h"
#include "sql/TNVXSQLMS.h"
#include "sql/TNVXSQLTransaction.h"
#include "sql/TNVXSQLite.h"

#include <QElapsedTimer>
#include <QSqlQuery>

namespace Kestrova::Database {

namespace {

// How long a lost connection is tried again, and the pause between two attempts, during
// which the calling thread's events keep running.
constexpr int kDefaultReopenWindowMs = 5000;
constexpr int kDefaultReopenPauseMs = 200;

const char *const kOwnIndexes[] = {
    // One kiosk's logs in date and time order: the log tab's pages of a kiosk, newest first,
    // without sorting all of its rows.
    "CREATE INDEX IF NOT EXISTS KV_DeviceLogs_Serial_DateTime ON DeviceLogs (serial, date, time)",
    // The photos of log rows: thumbnails, copies with photos, and deleting rows with theirs;
    // without it every lookup reads the whole table.
    "CREATE INDEX IF NOT EXISTS KV_DeviceImages_DeviceLogsID ON DeviceImages (DeviceLogsID, "
    "imageNo)",
};

std::unique_ptr<TNVXSQLBase> MakeSQL(const TNVXSQLSettings &connection, const QString &odbcDriver)
{
    switch (connection.Type()) {
    case TNVXSQLSettings::TypeSQLite:
        return std::make_unique<TNVXSQLite>(connection);
    case TNVXSQLSettings::TypeMSSqlServer:
        return std::make_unique<TNVXSQLMS>(connection, odbcDriver);
    default:
        return std::make_unique<TNVXSQLDummy>(connection);
    }
}

} // namespace

TKVDatabase::TKVDatabase(std::shared_ptr<TKVSettingsBase> settings,
                         const TNVXSQLSettings &connection)
    : settings(std::move(settings)),
      reopenWindowMs(kDefaultReopenWindowMs),
      reopenPauseMs(kDefaultReopenPauseMs)
{
    // Left unconnected when this fails, as with no database at all; Connect says why.
    static_cast<void>(Connect(connection));
}

TKVDatabase::~TKVDatabase()
{
    emailConfigs.reset();
    locations.reset();
    notificationConfigs.reset();
    userLists.reset();
    deviceConfigs.reset();
    deviceStates.reset();
    settings.reset();
    sql.reset();
}

TNVXSQLResult TKVDatabase::Connect(const TNVXSQLSettings &connection)
{
    // A connection refusing work is in the middle of a change further down this thread's stack,
    // which still uses it.
    if (sql && !sql->Refusal().isEmpty()) {
        return TNVXSQLResult::Failure(sql->Refusal());
    }
    const QString odbcDriver = settings ? settings->OdbcDriver()
                                        : QString::fromLatin1(TKVSettingsBase::DefaultOdbcDriver);
    std::unique_ptr<TNVXSQLBase> newSql = MakeSQL(connection, odbcDriver);
    // The new table objects are bound before the old SQL object goes, so no table object
    // ever refers to a destroyed one.
    deviceStates = std::make_unique<TDeviceStateTable>(*newSql);
    deviceConfigs = std::make_unique<TDeviceConfigTable>(*newSql);
    userLists = std::make_unique<TUserListConfigTable>(*newSql);
    notificationConfigs = std::make_unique<TNotificationConfigTable>(*newSql);
    locations = std::make_unique<TLocationConfigTable>(*newSql);
    emailConfigs = std::make_unique<TDeviceEmailConfigTable>(*newSql);
    sql = std::move(newSql);

    const TNVXSQLResult opened = sql->EnsureOpen();
    if (opened.IsOk()) {
        AfterOpen();
    }
    return opened;
}

bool TKVDatabase::IsOpen() const
{
    return sql->IsOpen();
}

void TKVDatabase::Close()
{
    sql->Close();
}

TNVXSQLSettings TKVDatabase::Settings() const
{
    return sql->Settings();
}

bool TKVDatabase::IsSQLite() const
{
    return sql->Settings().Type() == TNVXSQLSettings::TypeSQLite;
}

TNVXSQLResult TKVDatabase::EnableForeignKeys()
{
    return sql->SetForeignKeys(true);
}

void TKVDatabase::AfterOpen()
{
    if (IsSQLite()) {
        // A pragma fails only with its connection, which the next statement reports.
        static_cast<void>(EnableForeignKeys());
        AddOwnIndexes();
    }
}

void TKVDatabase::AddOwnIndexes()
{
    if (!IsSQLite()) {
        return;
    }
    // Only a readable Info row that leaves the database to this program: a new file gets them
    // once its schema is made, and a database that cannot be read is not written to.
    const TDatabaseInfo info = ReadInfo();
    if (!info.IsReadable() || info.restricted) {
        return;
    }
    // Indexes for speed only: without one, reading is slower, not wrong.
    for (const char *statement : kOwnIndexes) {
        static_cast<void>(sql->Execute(QString::fromLatin1(statement)));
    }
}

TDBConnectionStatus TKVDatabase::CheckConnection()
{
    if (!sql->IsOpen()) {
        TNVXSQLResult opened = sql->Open();
        if (!opened.IsOk()) {
            opened.SetErrorText("Failed to open: " + opened.ErrorText());
            return TDBConnectionStatus(opened, TDBConnectionStatus::OpenFailed);
        }
        AfterOpen();
        return TDBConnectionStatus(opened, TDBConnectionStatus::Opened);
    }

    const TNVXSQLResult alive = sql->CheckConnection();
    if (alive.IsOk()) {
        return TDBConnectionStatus(alive, TDBConnectionStatus::Answering);
    }

    sql->Close();
    QElapsedTimer elapsed;
    elapsed.start();
    TDBConnectionStatus status;
    for (;;) {
        TNVXSQLResult opened = sql->Open();
        if (opened.IsOk()) {
            AfterOpen();
            return TDBConnectionStatus(opened, TDBConnectionStatus::LostReopened);
        }
        opened.SetErrorText("Lost Connection, failed to reopen: " + opened.ErrorText());
        status = TDBConnectionStatus(opened, TDBConnectionStatus::LostNotReopened);
        if (elapsed.elapsed() + reopenPauseMs > reopenWindowMs) {
            return status;
        }
        WaitWithEvents(reopenPauseMs);
    }
}

void TKVDatabase::SetReopenWindow(int windowMs, int pauseMs)
{
    reopenWindowMs = qMax(0, windowMs);
    reopenPauseMs = qMax(1, pauseMs);
}

TDatabaseInfo TKVDatabase::ReadInfo()
{
    TDatabaseInfo info;
    const TNVXSQLResult table = sql->FindTable(QStringLiteral("Info"));
    if (!table.NoError()) {
        info.error = table.ErrorText();
        return info;
    }
    if (!table.Outcome()) {
        info.state = TDatabaseInfo::TState::NoSchema;
        return info;
    }
    // Every column, so that a database older than one of them is still read.
    const TNVXSQLResult row = sql->SelectFirst(QStringLiteral("SELECT * FROM Info"));
    if (!row.NoError()) {
        info.error = row.ErrorText();
        return info;
    }
    if (!row.Outcome()) {
        info.error = QStringLiteral("The Info table holds no row");
        return info;
    }
    const QVariant version = row.value(QStringLiteral("dbVersion"));
    bool isNumber = false;
    info.version = version.toString().toInt(&isNumber);
    // Versions count from 1, the first schema's.
    if (!isNumber || info.version < 1) {
        info.version = -1;
        info.error
            = "The Info row's dbVersion is not a schema version: \"" + version.toString() + "\"";
        return info;
    }
    const QVariant minimum = row.value(QStringLiteral("dbSoftwareMinimum"));
    info.softwareMinimum = minimum.toString().toInt(&isNumber);
    if (!isNumber) {
        info.softwareMinimum = -1;
    }
    info.restricted = row.value(QStringLiteral("restrictUtility")).toBool();
    info.state = TDatabaseInfo::TState::Readable;
    return info;
}

int TKVDatabase::InfoInteger(const QString &column)
{
    const TNVXSQLResult r = sql->SelectFirst("SELECT " + column + " FROM Info");
    if (!r.IsOk() || r.Record().count() < 1) {
        return -1;
    }
    bool isNumber = false;
    const int value = r.Record().value(0).toString().toInt(&isNumber);
    return isNumber ? value : -1;
}

int TKVDatabase::DatabaseVersion()
{
    return InfoInteger(QStringLiteral("dbVersion"));
}

bool TKVDatabase::NeedsUpgrade()
{
    return DatabaseVersion() < CurrentVersion;
}

bool TKVDatabase::IsCurrentVersion()
{
    return DatabaseVersion() == CurrentVersion;
}

int TKVDatabase::SoftwareMinimum()
{
    return InfoInteger(QStringLiteral("dbSoftwareMinimum"));
}

TNVXSQLResult TKVDatabase::CheckVersion()
{
    return CheckVersion(DatabaseVersion(), SoftwareMinimum());
}

TNVXSQLResult TKVDatabase::CheckVersion(int version, int softwareMinimum)
{
    // Taken as unsigned, a minimum that cannot be read (-1) is above any version.
    const auto minimum = static_cast<quint32>(softwareMinimum);
    if (version >= CurrentVersion && minimum <= static_cast<quint32>(CurrentVersion)) {
        return TNVXSQLResult::Success();
    }
    return TNVXSQLResult::Failure("KV Database version mismatch. Expected version "
                                  + QString::number(CurrentVersion) + " but actual version is "
                                  + QString::number(version));
}

bool TKVDatabase::IsUtilityUnrestricted()
{
    return ReadInfo().IsUtilityUnrestricted();
}

TNVXSQLResult TKVDatabase::ExecuteInTransaction(const QString &statement)
{
    TNVXSQLTransaction transaction(*sql);
    if (!transaction.IsOpen()) {
        return transaction.BeginResult();
    }
    return transaction.End(sql->Execute(statement));
}

TNVXSQLResult TKVDatabase::SetRestrictUtility(bool restrict)
{
    return ExecuteInTransaction(QStringLiteral("UPDATE Info SET restrictUtility=")
                                + (restrict ? "1" : "0") + ";");
}

TNVXSQLResult TKVDatabase::SetHeartbeat(const QDateTime &time)
{
    return ExecuteInTransaction("UPDATE Info SET heartbeat='" + sql->DateTimeText(time) + "';");
}

TNVXSQLResult TKVDatabase::SetServerState(const QString &state, const QString &message)
{
    TNVXSQLTransaction transaction(*sql);
    if (!transaction.IsOpen()) {
        return transaction.BeginResult();
    }
    QSqlQuery query = sql->Prepare(
        QStringLiteral("UPDATE Info SET ServerState=:ServerState, errorMessage=:errorMessage;"));
    query.bindValue(QStringLiteral(":ServerState"), state);
    query.bindValue(QStringLiteral(":errorMessage"), message);
    return transaction.End(TNVXSQLResult::FromExec(query));
}

TNVXSQLResult TKVDatabase::CheckpointWal(bool force)
{
    if (IsSQLite() && (force || IsUtilityUnrestricted())) {
        return sql->Execute(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE);"));
    }
    return TNVXSQLResult::Success();
}

TNVXSQLResult TKVDatabase::ResetDevices()
{
    return ExecuteInTransaction(QStringLiteral("UPDATE Devices SET connected='0', State='0';"));
}

TDeviceConfigSet TKVDatabase::GetDeviceConfigSet(const QString &serial)
{
    return TDeviceConfigSet::Read(*sql, *deviceConfigs, *locations, *emailConfigs, serial);
}

} // namespace Kestrova::Database

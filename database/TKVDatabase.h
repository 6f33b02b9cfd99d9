#pragma once

#include "database/TDBConnectionStatus.h"
#include "database/TDeviceConfigSet.h"
#include "foundation/TKVSettingsBase.h"
#include "foundation/TNVXSQLSettings.h"
#include "sql/TNVXSQLBase.h"
#include "sql/TNVXSQLResult.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace Kestrova::Database {

class TDeviceConfigTable;
class TDeviceEmailConfigTable;
class TDeviceStateTable;
class TLocationConfigTable;
class TNotificationConfigTable;
class TUserListConfigTable;

// The program's handle on one database connection: it owns the SQL dialect object of the
// connection and one object per configuration table, reads and writes the Info row shared
// with the companion server program, tests the schema version, restores a lost connection
// and checkpoints the SQLite write-ahead log.
//
// Every user of the database holds an object of its own and uses it from one thread. The
// object holds no lock. CheckConnection processes the calling thread's events while it waits,
// so the caller must expect re-entry.
class TKVDatabase
{
public:
    // The schema version this program is written for.
    static constexpr int CurrentVersion = 15;

    // Connects at once; the result is dropped; callers test IsOpen or connect again.
    TKVDatabase(std::shared_ptr<TKVSettingsBase> settings, const TNVXSQLSettings &connection);
    virtual ~TKVDatabase();

    TKVDatabase(const TKVDatabase &) = delete;
    TKVDatabase &operator=(const TKVDatabase &) = delete;

    // Replaces the SQL object and all six table objects: table objects taken before must
    // not be used after it.
    TNVXSQLResult Connect(const TNVXSQLSettings &connection);
    bool IsOpen() const;
    virtual void Close();
    TNVXSQLSettings Settings() const;
    // Borrowed, for callers that run statements of their own.
    TNVXSQLBase &SQL() const { return *sql; }
    // The source of the unit of measure, the time zone and the current local time.
    const std::shared_ptr<TKVSettingsBase> &SettingsProvider() const { return settings; }
    TNVXSQLResult EnableForeignKeys();
    // Checks that the connection answers; a lost one is reopened for up to five seconds.
    TDBConnectionStatus CheckConnection();

    TDeviceStateTable &DeviceStateTable() const { return *deviceStates; }
    TDeviceConfigTable &DeviceConfigTable() const { return *deviceConfigs; }
    TUserListConfigTable &UserListConfigTable() const { return *userLists; }
    TNotificationConfigTable &NotificationConfigTable() const { return *notificationConfigs; }
    TLocationConfigTable &LocationConfigTable() const { return *locations; }
    TDeviceEmailConfigTable &DeviceEmailConfigTable() const { return *emailConfigs; }

    // The kiosk's configuration row, its location and that location's e-mail configuration.
    TDeviceConfigSet GetDeviceConfigSet(const QString &serial);

    // dbVersion and dbSoftwareMinimum of the Info row; -1 when they cannot be read.
    int DatabaseVersion();
    bool NeedsUpgrade();
    bool IsCurrentVersion();
    int SoftwareMinimum();
    // Ok when this program may use the database.
    TNVXSQLResult CheckVersion();
    // False only when the Info row reserves the database for the server program.
    bool IsUtilityUnrestricted();
    TNVXSQLResult SetRestrictUtility(bool restrict);
    TNVXSQLResult SetHeartbeat(const QDateTime &time);
    TNVXSQLResult SetServerState(const QString &state, const QString &message);
    // A passive checkpoint of the SQLite write-ahead log, unless the database is reserved for
    // the server program and the checkpoint is not forced.
    TNVXSQLResult CheckpointWal(bool force);

    // Marks every Devices row not connected, in one transaction.
    TNVXSQLResult ResetDevices();
    // Prepares the database for this program: creates or upgrades the schema (or, for a
    // database reserved for the server program, only tests its version), resets the Devices
    // rows and switches SQLite to write-ahead logging. Force treats a reserved database like
    // any other.
    TNVXSQLResult Initialise(bool force);

private:
    bool IsSQLite() const;
    // Reads one integer of the Info row; -1 when it cannot be read.
    int InfoInteger(const QString &column);
    // Runs one statement in a transaction of its own.
    TNVXSQLResult ExecuteInTransaction(const QString &statement);
    // Every new SQLite connection starts with foreign keys off.
    void AfterOpen();

    std::unique_ptr<TNVXSQLBase> sql;
    std::shared_ptr<TKVSettingsBase> settings;
    std::unique_ptr<TDeviceStateTable> deviceStates;
    std::unique_ptr<TDeviceConfigTable> deviceConfigs;
    std::unique_ptr<TUserListConfigTable> userLists;
    std::unique_ptr<TNotificationConfigTable> notificationConfigs;
    std::unique_ptr<TLocationConfigTable> locations;
    std::unique_ptr<TDeviceEmailConfigTable> emailConfigs;
};

} // namespace Kestrova::Database

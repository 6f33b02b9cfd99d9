#pragma once

#include "database/TDBConnectionStatus.h"
#include "database/TDBUser.h"
#include "database/TDBUserList.h"
#include "database/TDatabaseInfo.h"
#include "database/TDeviceConfigSet.h"
#include "database/TLogQueryFilter.h"
#include "database/TLogRowOptions.h"
#include "database/TUserListConfig.h"
#include "foundation/TConcentration.h"
#include "foundation/TKVSettingsBase.h"
#include "foundation/TNVXSQLSettings.h"
#include "records/TLastLogRecord.h"
#include "records/TLog.h"
#include "sql/TNVXSQLBase.h"
#include "sql/TNVXSQLResult.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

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
    // How long CheckConnection tries to reopen a lost connection, and the pause between two
    // attempts, in milliseconds (5000 and 200 unless set).
    void SetReopenWindow(int windowMs, int pauseMs);
    int ReopenWindowMs() const { return reopenWindowMs; }
    int ReopenPauseMs() const { return reopenPauseMs; }

    TDeviceStateTable &DeviceStateTable() const { return *deviceStates; }
    TDeviceConfigTable &DeviceConfigTable() const { return *deviceConfigs; }
    TUserListConfigTable &UserListConfigTable() const { return *userLists; }
    TNotificationConfigTable &NotificationConfigTable() const { return *notificationConfigs; }
    TLocationConfigTable &LocationConfigTable() const { return *locations; }
    TDeviceEmailConfigTable &DeviceEmailConfigTable() const { return *emailConfigs; }

    // The kiosk's configuration row, its location and that location's e-mail configuration.
    TDeviceConfigSet GetDeviceConfigSet(const QString &serial);

    // The Info row with what it says, or whether the database has no schema yet, or why it
    // cannot be read; the catalogue first, so a failure costs one statement.
    TDatabaseInfo ReadInfo();
    // dbVersion and dbSoftwareMinimum of the Info row; -1 when they cannot be read.
    int DatabaseVersion();
    bool NeedsUpgrade();
    bool IsCurrentVersion();
    int SoftwareMinimum();
    // Ok when this program may use the database.
    TNVXSQLResult CheckVersion();
    static TNVXSQLResult CheckVersion(int databaseVersion, int softwareMinimum);
    // What the last schema check (CreateOrUpgradeSchema) found and left as it was, for the
    // technician, one text each: rows older than this program that break the constraints of
    // their table, named with their count. Empty when it found nothing.
    const QStringList &SchemaNotices() const { return schemaNotices; }
    void SetSchemaNotices(const QStringList &notices) { schemaNotices = notices; }
    // True for a database without a schema yet, and for one whose Info row does not reserve it
    // for the server program (a database older than the reservation is not reserved); false
    // when the row reserves it and when the database cannot be read.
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

    // Users and their list memberships. Every change marks the lists concerned modified, so
    // that the server program sends them to the kiosks again.
    static TDBUser UserFromRecord(const QSqlRecord &record);
    // The user with the ID (PIN) and, unless it is in every list, the keys of its lists. An ID
    // that no row has gives a result without outcome and an empty user.
    TNVXSQLResult GetUser(TDBUser &user, const QString &id);
    // Inserts or updates the user, rewrites its memberships and marks its lists modified, all
    // in one transaction; the user's UsersID is updated once that is committed.
    TNVXSQLResult SaveUser(TDBUser &user);
    // Each user in a transaction of its own, on a copy; stops at the first failure.
    TNVXSQLResult SaveUsers(const TDBUserList &users);
    // Deletes the user and marks its lists modified, in one transaction.
    TNVXSQLResult DeleteUser(const QString &id);
    // The users of any of the lists (with the users of every list), or every user when the
    // keys are empty or the first is negative; with withLists each user gets its list keys.
    TNVXSQLResult GetUsers(TDBUserList &users, const QList<qint64> &listIds, bool withLists);
    TNVXSQLResult GetUsersOfList(TDBUserList &users, qint64 listId);
    TNVXSQLResult GetUsersOfList(TDBUserList &users, const TUserListConfig &list);
    TNVXSQLResult GetAllUsers(TDBUserList &users);

    // Stored logs and their photos. The long reads process the calling thread's events after
    // every row and photo, so the caller must expect re-entry.
    TNVXSQLResult LoadImages(TLogRow &row, qint64 deviceLogsId);
    // An empty, invalid photo when there is no such row.
    TLogImage GetImage(qint64 deviceImagesId);
    TLogRow LogRowFromRecord(const QSqlRecord &record, const TLogRowOptions &options);
    // The same with "now" taken once for many rows.
    TLogRow LogRowFromRecord(const QSqlRecord &record, const TLogRowOptions &options,
                             const QDateTime &localNow);
    // Puts the names of the user whose PIN a subject test holds into the row.
    void FillUserNames(TLogRow &row, bool unknownWhenMissing);
    TNVXSQLResult GetLogRow(TLogRow &row, qint64 deviceLogsId, bool withPhotos,
                            const TLogRowOptions &options);
    TNVXSQLResult GetNewestLogRow(TLogRow &row, const QString &serial, bool withPhotos,
                                  const TLogRowOptions &options);
    // The WHERE, ORDER BY and paging text of a log query; the serial is bound when it runs,
    // except for a query of one row.
    static QString BuildLogFilterClause(const TNVXSQLBase &sql, const TLogQueryFilter &filter);
    TNVXSQLResult GetLogs(TLog &log, const TLogQueryFilter &filter);
    // When the person of the row was tested at or above the limit since two days before it.
    TNVXSQLResult GetRecentTestTimes(QList<QDateTime> &times, const TLogRow &row,
                                     const TConcentration &limit);

    // Storing downloaded logs.
    // One row and its valid photos; a negative DevicesID or an invalid row writes nothing.
    TNVXSQLResult InsertLog(const TLogRow &row, qint64 devicesId);
    TNVXSQLResult InsertImage(qint64 deviceLogsId, int number, const TLogImage &image);
    // Drops from the log the rows already stored for its kiosk.
    TNVXSQLResult RemoveStoredLogs(TLog &log);
    // What one read of a kiosk's SD-card files has matched with the rows stored for it before.
    // A row stamped with the present is stored at the moment of the synchronisation that read
    // it, so a later read, stamped anew or no longer ahead, finds no stored row at its date and
    // time: such a row is matched instead by its texts with a row stored at least two days
    // before the date and time the kiosk wrote, while the kiosk wrote it no later than the
    // record last synchronised (synced) and that record was itself stored stamped. Each stored
    // row matches one row read. Not while the kiosk's clock (kioskClock, as it reads now) is
    // unknown or reads earlier than that record: a clock set back writes new records at the
    // dates and times of old ones.
    class TRereadCopies
    {
    public:
        TRereadCopies(const TLastLogRecord &synced, const QDateTime &kioskClock)
            : synced(synced), kioskClock(kioskClock)
        {
        }

    private:
        friend class TKVDatabase;
        struct TCopy
        {
            qint64 storedMsecs = 0;
            bool claimed = false;
        };
        TLastLogRecord synced;
        QDateTime kioskClock;
        // Not yet asked; asked and, when the kiosk was ahead at its last synchronisation, read.
        bool looked = false;
        bool applies = false;
        QHash<QString, std::vector<TCopy>> copies;
        // The stored dates and times of the rows read, whose stored rows are theirs.
        QSet<qint64> readMoments;
    };
    // RemoveStoredLogs, then the rows of the log that were stored stamped before (see
    // TRereadCopies), for the rows of one file of the SD card's service log, the files in the
    // order the kiosk wrote them.
    TNVXSQLResult RemoveRereadLogs(TLog &log, TRereadCopies &copies);
    // What a bookmark is used for. Where the kiosk's own record is compared with it, one dated
    // ahead of now is as good as any; where its date alone decides what is read (the SD card's
    // day files), one more than a day ahead comes from a badly set kiosk clock and would skip
    // the days after the clock was set right.
    enum class TBookmarkUse { CheckedWithKiosk, ByDate };
    // The newest stored record of the kiosk: its bookmark, else its newest stored row; by date,
    // none when that lies more than a day ahead of now.
    TLastLogRecord GetLastLogRecord(const QString &serial,
                                    TBookmarkUse use = TBookmarkUse::CheckedWithKiosk);
    // Stores a copy of the log, named after its kiosk, in one transaction committed only when
    // every row was stored. Only then, and only for rows in the kiosk's own order, does the
    // kiosk's bookmark move to the last row. The thread's events run between rows; any other
    // work that reaches this connection meanwhile fails with "Database busy storing
    // downloaded logs" rather than join the transaction.
    TNVXSQLResult SaveDownloadedLogs(const TLog &log, bool skipDuplicateCheck, bool inDeviceOrder);
    // Purging removes the photos and logs dated up to and including the day, and the events
    // stamped up to the end of that day in the program's time zone, the same rows on either
    // database. Each deletes in batches of its own statements (TNVXSQLBase::DeleteInBatches),
    // so a failure leaves the batches before it deleted; the rows it deleted go to deleted
    // when it is given.
    TNVXSQLResult PurgeImagesBefore(const QDate &date, qint64 *deleted = nullptr);
    TNVXSQLResult PurgeLogsBefore(const QDate &date, qint64 *deleted = nullptr);
    TNVXSQLResult PurgeEventsBefore(const QDate &date, qint64 *deleted = nullptr);
    TNVXSQLResult DeleteAllImages();
    TNVXSQLResult DeleteAllLogs();
    TNVXSQLResult DeleteAllEvents();

private:
    // The rows stored stamped before that a read of the SD card may find again, when the kiosk
    // was ahead at its last synchronisation.
    TNVXSQLResult LoadStampedCopies(const QString &serial, TRereadCopies &copies);
    // The fields a single stored log row is selected by.
    QString RowFields() const;
    bool IsSQLite() const;
    // Reads one integer of the Info row; -1 when it cannot be read.
    int InfoInteger(const QString &column);
    // Runs one statement in a transaction of its own.
    TNVXSQLResult ExecuteInTransaction(const QString &statement);
    // Every new SQLite connection starts with foreign keys off; the program's own indexes are
    // made where missing.
    void AfterOpen();
    // On an SQLite database whose Info row does not reserve it for the server program, the
    // indexes the program's log queries need beside the schema's, named apart ("KV_") and made
    // when missing. No table and no version changes, so the server program and older copies
    // open the file as before. A database where they cannot be made is used without them.
    void AddOwnIndexes();
    // The settings provider's local time, or the program's clock without a provider.
    QDateTime LocalNow() const;
    // InsertLog on a statement prepared once for a whole log set; inside a store's transaction
    // the events before each photo run with other work refused.
    TNVXSQLResult InsertLogWith(TNVXSQLInsert &insert, const TLogRow &row, qint64 devicesId,
                                bool inStore);

    std::unique_ptr<TNVXSQLBase> sql;
    std::shared_ptr<TKVSettingsBase> settings;
    std::unique_ptr<TDeviceStateTable> deviceStates;
    std::unique_ptr<TDeviceConfigTable> deviceConfigs;
    std::unique_ptr<TUserListConfigTable> userLists;
    std::unique_ptr<TNotificationConfigTable> notificationConfigs;
    std::unique_ptr<TLocationConfigTable> locations;
    std::unique_ptr<TDeviceEmailConfigTable> emailConfigs;
    int reopenWindowMs;
    int reopenPauseMs;
    QStringList schemaNotices;
};

} // namespace Kestrova::Database

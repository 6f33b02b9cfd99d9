#include "database/TKVDatabase.h"
#include "database/TLocationConfigTable.h"
#include "database/TNotificationConfigTable.h"
#include "database/schemaupgrade.h"
#include "records/TLog.h"
#include "sql/TNVXSQLMS.h"

#include "recordingserver.h"
#include "tests/support/databasefixture.h"

#include <QBuffer>
#include <QImage>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

using namespace Kestrova;
using namespace Kestrova::Database;

namespace {

QByteArray Jpeg()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

} // namespace

// The program on a SQL Server database that other computers and the companion program share:
// values keep their meaning, a start leaves other tables alone, waits are bounded, and keys come
// from the program's own rows.
class TestSharedServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void notificationLimitReadsBackInEveryUnit_data();
    void notificationLimitReadsBackInEveryUnit();
    void olderNarrowLimitColumnIsWidenedAtStart();
    void startOnCurrentDatabaseSendsNoConstraintStatement();
    void rowsBreakingAConstraintAreNamedAndTheUpgradeGoesOn_data();
    void rowsBreakingAConstraintAreNamedAndTheUpgradeGoesOn();
    void photosGoToTheirOwnRowWhateverATriggerInserts();
    void downloadStoredTwiceIsStoredOnce();
    void readOfLockedRowsGivesUpAsBusy();
    void changeMeetingALockReadsBusyInAnyLanguage_data();
    void changeMeetingALockReadsBusyInAnyLanguage();
    void purgeDeletesInBatches();
    void purgeOnATableWithADeleteTriggerDeletesEveryRow_data();
    void purgeOnATableWithADeleteTriggerDeletesEveryRow();
    void eventsPurgedBeforeADayAreThoseOfSQLite_data();
    void eventsPurgedBeforeADayAreThoseOfSQLite();

private:
    std::unique_ptr<TKVDatabase> Connect();
    // A database at the current version holding the Devices row of kiosk 10000001.
    std::unique_ptr<TKVDatabase> ConnectWithKiosk();
    TServerModel &Model() { return TRecordingServer::Instance().model; }
    QStringList &Statements() { return TRecordingServer::Instance().statements; }

    const std::shared_ptr<TTestSettings> settings = std::make_shared<TTestSettings>();
};

void TestSharedServer::initTestCase()
{
    QSqlDatabase::registerSqlDriver("QODBC", new QSqlDriverCreator<TRecordingDriver>);
}

void TestSharedServer::init()
{
    TRecordingServer::Reset();
    Model().caseSensitive = true;
}

std::unique_ptr<TKVDatabase> TestSharedServer::Connect()
{
    return std::make_unique<TKVDatabase>(settings, RecordingServerSettings());
}

std::unique_ptr<TKVDatabase> TestSharedServer::ConnectWithKiosk()
{
    auto database = Connect();
    if (!database->Initialise(false).IsOk()
        || !database->SQL()
                .Execute("INSERT INTO Devices (serial, connected) VALUES ('10000001', 0)")
                .IsOk()) {
        return nullptr;
    }
    return database;
}

void TestSharedServer::notificationLimitReadsBackInEveryUnit_data()
{
    QTest::addColumn<int>("unit");
    for (int unit = 0; unit < UnitTableRows; ++unit) {
        QTest::newRow(qPrintable(UnitName(uint8_t(unit)))) << unit;
    }
}

// Written with its unit ("050 mg/100mL"), a limit reads back as saved on both databases.
void TestSharedServer::notificationLimitReadsBackInEveryUnit()
{
    QFETCH(int, unit);
    QTemporaryDir dir;
    auto sqlite = OpenDatabase(dir.filePath("kvu.db"), settings);
    auto server = Connect();
    for (TKVDatabase *database : {sqlite.get(), server.get()}) {
        const TNVXSQLResult initialised = database->Initialise(false);
        QVERIFY2(initialised.IsOk(), qPrintable(initialised.ErrorText()));
        TConcentration limit;
        limit.InitFromBase(500.0, uint8_t(unit));
        TNotificationConfig config;
        config.SetName("Over the limit");
        config.SetUrl("https://example.invalid/hook");
        config.SetResultLimit(limit);
        const TNVXSQLResult saved = database->NotificationConfigTable().Save(config);
        QVERIFY2(saved.IsOk(), qPrintable(saved.ErrorText()));

        const QList<TNotificationConfig> read = database->NotificationConfigTable().GetAll();
        QCOMPARE(read.size(), 1);
        QCOMPARE(int(read.first().ResultLimit().Unit().Get()), unit);
        QCOMPARE(read.first().ResultLimit().ToString(1), limit.ToString(1));
    }
    const TServerTable &table = *Model().Table("NotificationConfig");
    QCOMPARE(table.columns.at(table.ColumnIndex("resultLimit")).size, 50);
}

void TestSharedServer::olderNarrowLimitColumnIsWidenedAtStart()
{
    QVERIFY(Connect()->Initialise(false).IsOk());
    // As earlier programs made it, with a limit stored by them.
    TServerTable &table = *Model().Table("NotificationConfig");
    TServerColumn &column = table.columns[table.ColumnIndex("resultLimit")];
    column.size = 10;
    table.rows.append({{"NotificationConfigID", 7},
                       {"name", "Old"},
                       {"url", "https://example.invalid"},
                       {"resultLimit", "0.05"},
                       {"alwaysSend", 0}});
    Statements().clear();

    auto database = Connect();
    QVERIFY(database->Initialise(false).IsOk());
    QCOMPARE(Statements().filter("ALTER TABLE"),
             QStringList{"ALTER TABLE NotificationConfig ALTER COLUMN resultLimit VARCHAR(50) NOT "
                         "NULL;"});
    // The model's tables as they are now: statements since replaced the ones read before.
    const TServerTable &after = *Model().Table("NotificationConfig");
    const TServerColumn &widened = after.columns.at(after.ColumnIndex("resultLimit"));
    QCOMPARE(widened.size, 50);
    QVERIFY(widened.notNull);
    QCOMPARE(widened.defaultValue.toString(), QString("0.05"));
    QCOMPARE(after.rows.first().value("resultLimit").toString(), QString("0.05"));

    // Once wide enough, a start leaves it.
    Statements().clear();
    QVERIFY(Connect()->Initialise(false).IsOk());
    QCOMPARE(Statements().filter("ALTER TABLE"), QStringList());
}

// Nothing to change: no constraint of any table is switched, and nothing is altered.
void TestSharedServer::startOnCurrentDatabaseSendsNoConstraintStatement()
{
    QVERIFY(Connect()->Initialise(false).IsOk());
    // Another program's table, which refers to the kiosks.
    QVERIFY(Model()
                .Run("CREATE TABLE Audit (AuditID BIGINT NOT NULL IDENTITY(1,1) PRIMARY KEY, "
                     "DevicesID BIGINT REFERENCES Devices (DevicesID));")
                .kind
            == TServerAnswer::Done);
    Statements().clear();

    auto database = Connect();
    const TNVXSQLResult started = database->Initialise(false);
    QVERIFY2(started.IsOk(), qPrintable(started.ErrorText()));
    QVERIFY(!Statements().isEmpty());
    // Reads of the catalogue, and the writes of every start.
    for (const QString &statement : Statements()) {
        QVERIFY2(statement.startsWith("SELECT") || statement.startsWith("SET LOCK_TIMEOUT")
                     || statement == "SET LANGUAGE us_english;" || statement == "BEGIN"
                     || statement == "COMMIT"
                     || statement == "UPDATE Devices SET connected='0', State='0';",
                 qPrintable(statement));
    }
    for (const TServerTable &table : Model().tables) {
        for (const TServerConstraint &c : table.constraints) {
            QVERIFY(c.enabled);
        }
    }
}

void TestSharedServer::rowsBreakingAConstraintAreNamedAndTheUpgradeGoesOn_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("key");

    QTest::newRow("a log row of a kiosk deleted") << 10 << "DeviceLogs"
                                                  << "DevicesID";
    QTest::newRow("a location of an e-mail configuration deleted") << 12 << "Location"
                                                                   << "EmailConfigID";
}

// An older database holding a row that breaks a key, as an earlier program left it with the
// key switched off: the upgrade and the start go on, the row is kept, and the table is named
// with the count; the key checks the rows written from then on.
void TestSharedServer::rowsBreakingAConstraintAreNamedAndTheUpgradeGoesOn()
{
    QFETCH(int, version);
    QFETCH(QString, table);
    QFETCH(QString, key);
    auto database = Connect();
    QVERIFY(CreateFirstSchema(*database).IsOk());
    for (int step = 2; step <= version; ++step) {
        QVERIFY(UpgradeSchemaStep(*database, step).IsOk());
    }
    TServerTable &broken = *Model().Table(table);
    for (TServerConstraint &c : broken.constraints) {
        if (c.kind == TServerConstraint::ForeignKey) {
            c.enabled = false;
            c.trusted = false;
        }
    }
    if (table == "DeviceLogs") {
        broken.rows.append({{"DeviceLogsID", 5},
                            {"DevicesID", 99},
                            {"recordNo", 7},
                            {"date", "2023-05-01"},
                            {"time", "09:00:00"},
                            {"serial", "10000099"},
                            {"type", "Normal Test"},
                            {"offsetFromUTC", 36000}});
    } else {
        broken.rows.append({{"LocationID", 5}, {"name", "Depot"}, {"EmailConfigID", 99}});
    }
    broken.nextIdentity = 6;

    const QString notice = table
                           + " holds a row written before this version of the program that refers "
                             "to rows no longer there; it is kept as it is, and its constraints "
                             "check the rows written from now on";
    QTest::ignoreMessage(QtWarningMsg, qPrintable("Database upgrade: " + notice));
    auto starting = Connect();
    const TNVXSQLResult started = starting->Initialise(false);
    QVERIFY2(started.IsOk(), qPrintable(started.ErrorText()));
    QCOMPARE(starting->SchemaNotices(), QStringList{notice});
    QCOMPARE(TRecordingServer::Instance().StoredVersion(), TKVDatabase::CurrentVersion);
    const TServerTable &after = *Model().Table(table);
    QCOMPARE(after.rows.size(), 1);
    QCOMPARE(after.rows.first().value(key).toInt(), 99);
    for (const TServerConstraint &c : after.constraints) {
        QVERIFY(c.enabled);
    }
    // The next start has nothing to upgrade and names nothing.
    auto next = Connect();
    QVERIFY(next->Initialise(false).IsOk());
    QCOMPARE(next->SchemaNotices(), QStringList());
}

// A trigger of another program's on DeviceLogs inserts into a table of its own, which changes
// @@IDENTITY; the photos still go to the log row just stored.
void TestSharedServer::photosGoToTheirOwnRowWhateverATriggerInserts()
{
    auto database = ConnectWithKiosk();
    QVERIFY(database);
    QVERIFY(Model()
                .Run("CREATE TABLE LogAudit (AuditID BIGINT NOT NULL IDENTITY(1,1) PRIMARY "
                     "KEY, note VARCHAR(100));")
                .kind
            == TServerAnswer::Done);
    Model().Table("LogAudit")->nextIdentity = 1000;
    Model().auditTriggers.insert("devicelogs", "LogAudit");

    TLog log("10000001");
    for (const int record : {100, 101}) {
        TLogRow row(QString("%1,2024-01-1%2,09:00:00,10000001,Normal Test,Pass,.050,1111,Lee")
                        .arg(record)
                        .arg(record - 100));
        row.SetImage(0, TLogImage(QString("IM%1.JPG").arg(record), Jpeg()));
        log.AppendRow(row);
    }
    const TNVXSQLResult stored = database->SaveDownloadedLogs(log, false, true);
    QVERIFY2(stored.IsOk(), qPrintable(stored.ErrorText()));

    const TServerTable &logs = *Model().Table("DeviceLogs");
    const TServerTable &images = *Model().Table("DeviceImages");
    QCOMPARE(logs.rows.size(), 2);
    QCOMPARE(images.rows.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(images.rows.at(i).value("DeviceLogsID"), logs.rows.at(i).value("DeviceLogsID"));
        QCOMPARE(images.rows.at(i).value("filename").toString(),
                 "IM" + logs.rows.at(i).value("recordNo").toString() + ".JPG");
    }
    QCOMPARE(Model().Table("LogAudit")->rows.size(), 2);
    QVERIFY(Statements().filter("SCOPE_IDENTITY()").size() == 2);
}

// The store's look for rows already stored (a read through a subquery) finds them on the server.
void TestSharedServer::downloadStoredTwiceIsStoredOnce()
{
    auto database = ConnectWithKiosk();
    QVERIFY(database);
    TLog log("10000001");
    for (int record = 0; record < 300; ++record) {
        log.AppendRow(TLogRow(QString("%1,2024-01-%2,%3,10000001,Normal Test,Pass,.050,1111,Lee")
                                  .arg(record)
                                  .arg(10 + record / 100)
                                  .arg(QTime(8, 0).addSecs(60 * record).toString("HH:mm:ss"))));
    }
    for (int store = 0; store < 2; ++store) {
        const TNVXSQLResult stored = database->SaveDownloadedLogs(log, false, true);
        QVERIFY2(stored.IsOk(), qPrintable(stored.ErrorText()));
        QCOMPARE(Model().Table("DeviceLogs")->rows.size(), 300);
    }
}

// A read that meets another computer's lock gives up after the connection's wait, no sooner
// and no later, with the message that the shared database is busy, and the next read, once the
// lock is gone, works.
void TestSharedServer::readOfLockedRowsGivesUpAsBusy()
{
    auto database = ConnectWithKiosk();
    QVERIFY(database);
    TLog log("10000001");
    log.AppendRow(TLogRow("100,2024-01-10,09:00:00,10000001,Normal Test,Pass,.050,1111,Lee"));
    QVERIFY(database->SaveDownloadedLogs(log, false, true).IsOk());

    TOtherConnection otherComputer;
    QVERIFY(otherComputer.HoldRows("DeviceLogs", "outcome"));
    const qint64 before = TRecordingServer::Instance().clockMs;
    TLogRow row;
    const TNVXSQLResult busy = database->GetLogRow(row, 1, false, TLogRowOptions());
    QVERIFY(!busy.IsOk());
    QCOMPARE(busy.ErrorText(), TNVXSQLResult::SharedDatabaseBusyText());
    QCOMPARE(TRecordingServer::Instance().clockMs - before, qint64(TNVXSQLMS::LockWaitMs));

    QVERIFY(otherComputer.Rollback());
    const TNVXSQLResult read = database->GetLogRow(row, 1, false, TLogRowOptions());
    QVERIFY2(read.IsOk(), qPrintable(read.ErrorText()));
    QCOMPARE(row.RecordNo().Value(), 100);
}

void TestSharedServer::changeMeetingALockReadsBusyInAnyLanguage_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("log store") << "store";
    QTest::newRow("settings save") << "save";
}

// Under a login whose language is not English the server writes its messages in that language,
// and Qt's ODBC plugin keeps the code of the last only: "The statement has been terminated."
// (3621) after the lock wait's 1222. A change that meets another computer's lock is still busy.
void TestSharedServer::changeMeetingALockReadsBusyInAnyLanguage()
{
    QFETCH(QString, change);
    TRecordingServer::Instance().loginLanguage = QStringLiteral("Deutsch");
    auto database = ConnectWithKiosk();
    QVERIFY(database);
    TOtherConnection otherComputer;
    TNVXSQLResult changed;
    if (change == "store") {
        TLog log("10000001");
        log.AppendRow(TLogRow("100,2024-01-10,09:00:00,10000001,Normal Test,Pass,.050,1111,Lee"));
        QVERIFY(database->SaveDownloadedLogs(log, false, true).IsOk());
        QVERIFY(otherComputer.HoldRows("DeviceLogs", "outcome"));
        log.AppendRow(TLogRow("101,2024-01-11,09:00:00,10000001,Normal Test,Pass,.050,1111,Lee"));
        changed = database->SaveDownloadedLogs(log, true, true);
    } else {
        // Read for a change of its own: the save's look-up passes, its UPDATE waits.
        QVERIFY(otherComputer.Begin());
        QCOMPARE(otherComputer.Run("SELECT LocationID FROM Location WITH (UPDLOCK, HOLDLOCK)"),
                 QString());
        TLocationConfig location = database->LocationConfigTable().GetDefaultLocation();
        location.SetName("Depot");
        changed = database->LocationConfigTable().Save(location);
    }
    QCOMPARE(changed.ErrorText(), TNVXSQLResult::SharedDatabaseBusyText());
}

void TestSharedServer::purgeDeletesInBatches()
{
    auto database = ConnectWithKiosk();
    QVERIFY(database);
    TLog log("10000001");
    for (int record = 100; record < 105; ++record) {
        TLogRow row(QString("%1,2024-01-1%2,09:00:00,10000001,Normal Test,Pass,.050,1111,Lee")
                        .arg(record)
                        .arg(record - 100));
        row.SetImage(0, TLogImage(QString("IM%1.JPG").arg(record), Jpeg()));
        log.AppendRow(row);
    }
    QVERIFY(database->SaveDownloadedLogs(log, false, true).IsOk());

    // Each batch a statement of its own, until one deletes fewer than a batch.
    Statements().clear();
    QVERIFY(database->SQL()
                .DeleteInBatches("DeviceLogs", "DeviceLogsID", "date <= ?", {"2024-01-12"}, 2)
                .IsOk());
    const QString batch = QStringLiteral("DELETE TOP (2) FROM DeviceLogs WHERE date <= ?;");
    QCOMPARE(Statements(), (QStringList{batch, batch}));
    QCOMPARE(Model().Table("DeviceLogs")->rows.size(), 2);
    // The photos of the deleted rows went with them.
    QCOMPARE(Model().Table("DeviceImages")->rows.size(), 2);

    QVERIFY(database->PurgeImagesBefore(QDate(2024, 1, 13)).IsOk());
    QCOMPARE(Model().Table("DeviceImages")->rows.size(), 1);
    QVERIFY(database->PurgeLogsBefore(QDate(2024, 1, 14)).IsOk());
    QCOMPARE(Model().Table("DeviceLogs")->rows.size(), 0);
    QCOMPARE(Statements().filter("DELETE TOP (1000) FROM").size(), 2);
}

void TestSharedServer::purgeOnATableWithADeleteTriggerDeletesEveryRow_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("logs") << "DeviceLogs";
    QTest::newRow("events") << "EventLog";
}

// The companion program's audit trigger, without SET NOCOUNT ON, writes a row after each
// delete: its count of 1 comes before the batch's own. The purge goes on until every row
// before the day is gone, and says how many it deleted.
void TestSharedServer::purgeOnATableWithADeleteTriggerDeletesEveryRow()
{
    QFETCH(QString, table);
    auto database = ConnectWithKiosk();
    QVERIFY(database);
    QVERIFY(Model()
                .Run("CREATE TABLE PurgeAudit (AuditID BIGINT NOT NULL IDENTITY(1,1) PRIMARY "
                     "KEY);")
                .kind
            == TServerAnswer::Done);
    Model().deleteTriggers.insert(table.toLower(), "PurgeAudit");
    // More than two batches before the day, and one row after it.
    TServerTable &rows = *Model().Table(table);
    for (int n = 1; n <= 2501; ++n) {
        const bool after = n == 2501;
        if (table == "DeviceLogs") {
            rows.rows.append({{"DeviceLogsID", n},
                              {"DevicesID", 1},
                              {"recordNo", n},
                              {"date", after ? "2024-01-20" : "2024-01-05"},
                              {"time", "09:00:00"},
                              {"serial", "10000001"},
                              {"type", "Normal Test"},
                              {"offsetFromUTC", 39600}});
        } else {
            rows.rows.append({{"EventLogID", n},
                              {"timeStamp", after ? "2024-01-20T09:00:00.0000000+11:00"
                                                  : "2024-01-05T09:00:00.0000000+11:00"},
                              {"serial", "10000001"}});
        }
    }
    rows.nextIdentity = 2502;

    qint64 deleted = -1;
    const QDate day(2024, 1, 10);
    const TNVXSQLResult purged = table == "DeviceLogs" ? database->PurgeLogsBefore(day, &deleted)
                                                       : database->PurgeEventsBefore(day, &deleted);
    QVERIFY2(purged.IsOk(), qPrintable(purged.ErrorText()));
    QCOMPARE(deleted, qint64(2500));
    QCOMPARE(Model().Table(table)->rows.size(), 1);
    QCOMPARE(Model().Table("PurgeAudit")->rows.size(), 3);
}

void TestSharedServer::eventsPurgedBeforeADayAreThoseOfSQLite_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("+11:00") << QByteArray("Australia/Sydney");
    QTest::newRow("-05:00") << QByteArray("America/New_York");
}

// The events of the day before, of the day itself from its first minute to its last, and of
// the next day, stamped where the program is: a purge before the day deletes all but the next
// day's, on either database.
void TestSharedServer::eventsPurgedBeforeADayAreThoseOfSQLite()
{
    QFETCH(QByteArray, zone);
    const auto local = std::make_shared<TTestSettings>(zone);
    const QTimeZone where(zone);
    const QDate day(2024, 1, 10);
    const QList<QDateTime> stamps{
        QDateTime(day.addDays(-1), QTime(23, 30), where), QDateTime(day, QTime(0, 30), where),
        QDateTime(day, QTime(10, 30), where), QDateTime(day, QTime(23, 30), where),
        QDateTime(day.addDays(1), QTime(0, 30), where)};
    QTemporaryDir dir;
    auto sqlite = OpenDatabase(dir.filePath("kvu.db"), local);
    TKVDatabase server(local, RecordingServerSettings());
    QMap<QString, QStringList> kept;
    for (TKVDatabase *database : {sqlite.get(), &server}) {
        QVERIFY(database->Initialise(false).IsOk());
        TNVXSQLBase &sql = database->SQL();
        for (const QDateTime &stamp : stamps) {
            // As the companion program writes them: SQLite's as the wall clock showed them.
            const QString text = database == &server ? sql.DateTimeText(stamp)
                                                     : stamp.toString("yyyy-MM-ddTHH:mm:ss");
            QVERIFY(sql.Execute("INSERT INTO EventLog (timeStamp, serial) VALUES (?, '10000001')",
                                {text})
                        .IsOk());
        }
        qint64 deleted = 0;
        QVERIFY(database->PurgeEventsBefore(day, &deleted).IsOk());
        QCOMPARE(deleted, qint64(4));
        QSqlQuery query(*sql.Database());
        QVERIFY(query.exec("SELECT " + sql.SelectColumn("timeStamp", TNVXSQLColumn::DateTime)
                           + " FROM EventLog"));
        while (query.next()) {
            const QDateTime stamp = QDateTime::fromString(query.value(0).toString(), Qt::ISODate);
            kept[database == &server ? "server" : "SQLite"]
                << (stamp.timeSpec() == Qt::LocalTime ? stamp : stamp.toTimeZone(where))
                       .toString("yyyy-MM-dd HH:mm");
        }
    }
    QCOMPARE(kept.value("SQLite"), QStringList{"2024-01-11 00:30"});
    QCOMPARE(kept.value("server"), kept.value("SQLite"));
}

QTEST_GUILESS_MAIN(TestSharedServer)
#include "tst_sharedserver.moc"

/*
 * Runs schema creation, upgrades, record saves and log downloads through TKVDatabase against an
 * in-process model of a server, then reads the model's tables, constraints and recorded statements
 * directly to judge the result. The model lives in the TRecordingServer singleton, which the tests
 * share, so init() resets it before each one. A test starts from Connect() alone, from
 * MakeFirstVersionWithKiosks() for an old schema, or from ConnectToCurrent() for a current one
 * with a kiosk. Several tests also edit the model behind the program's back, to give it a state
 * that the program's own statements would not produce.
 */
#include "database/TDBUser.h"
#include "database/TDeviceConfigTable.h"
#include "database/TDeviceEmailConfigTable.h"
#include "database/TDeviceStateTable.h"
#include "database/TKVDatabase.h"
#include "database/TLocationConfigTable.h"
#include "database/TNotificationConfigTable.h"
#include "database/TUserListConfigTable.h"
#include "database/schemaupgrade.h"
#include "records/TLog.h"

#include "recordingserver.h"
#include "tests/support/databasefixture.h"

#include <QSqlDatabase>

#include <QtTest>
#include <ctime>

using namespace Kestrova;
using namespace Kestrova::Database;

// The program's work on a server database that keeps the rules of SQL Server which SQLite does
// not: the stand-in server refuses what SQL Server refuses.
class TestServerRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void upgradeFromFirstVersionWithThreeKiosks();
    void olderServerDatabaseGetsNullableNamesAndLocation();
    void refusedKeyChangeLeavesTheDatabaseAsItWas();
    void kioskConfigurationsStoredAsOnSQLite_data();
    void kioskConfigurationsStoredAsOnSQLite();
    void kioskRowWithALongOutcomeIsStoredCut();
    void recordTextsLongerThanTheirColumnsAreRefused();
    void logRowDateAndTimeReadBack();
    void localDateTimeKeepsItsOffset();
    void everyRecordSaveSpellsTheSchemasNames();
    void storeLetsNoPageReadMeetItsUncommittedRows();

private:
    std::unique_ptr<TKVDatabase> Connect();
    // A connection to a server database at the current version with one kiosk, 10000001.
    std::unique_ptr<TKVDatabase> ConnectToCurrent();
    // A database of the first version with a location and three kiosks configured at it.
    void MakeFirstVersionWithKiosks(TKVDatabase &database);
    TServerModel &Model() { return TRecordingServer::Instance().model; }
    // Looks the table up anew on each call, because statements can replace the model's tables and
    // leave an older reference stale. The table must exist, as the pointer is dereferenced
    // unchecked.
    TServerTable &Configs() { return *Model().Table("DeviceConfigs"); }
};

void TestServerRules::initTestCase()
{
    // Sydney is at +11:00 in January, which localDateTimeKeepsItsOffset() counts on. tzset() makes
    // the C library take up the changed variable.
    qputenv("TZ", "Australia/Sydney");
    tzset();
    // Has to come before the first Connect(): Qt looks drivers up by name, and this makes the name
    // QODBC give the recording driver. QSqlDatabase takes ownership of the creator.
    QSqlDatabase::registerSqlDriver("QODBC", new QSqlDriverCreator<TRecordingDriver>);
}

void TestServerRules::init()
{
    // Qt Test calls init() before each test function and each data row, so tables, statements and
    // refusals set by one do not reach the next.
    TRecordingServer::Reset();
    // A case-sensitive collation: names of tables and columns, and texts, compared by case.
    Model().caseSensitive = true;
}

std::unique_ptr<TKVDatabase> TestServerRules::Connect()
{
    // Each call gives a separate connection to the same model, so two results of Connect() act
    // like two clients of one server.
    return std::make_unique<TKVDatabase>(std::make_shared<TTestSettings>(),
                                         RecordingServerSettings());
}

void TestServerRules::MakeFirstVersionWithKiosks(TKVDatabase &database)
{
    // A failing QVERIFY returns from this helper alone, not from the test that called it.
    QVERIFY(CreateFirstSchema(database).IsOk());
    TNVXSQLBase &sql = database.SQL();
    QVERIFY(sql.Execute("INSERT INTO Location (name) VALUES (?)", {"Depot"}).IsOk());
    for (const QString serial : {"10000001", "10000002", "10000003"}) {
        QVERIFY(
            sql.Execute("INSERT INTO Devices (serial, connected) VALUES (?, 0)", {serial}).IsOk());
    }
    // The numbers 1 to 3 are the DevicesID values the three inserts above were given, counted from
    // 1 in an empty table. The kiosks and the location must be there first, since these rows refer
    // to them.
    for (int device = 1; device <= 3; ++device) {
        const TNVXSQLResult r = sql.Execute(
            "INSERT INTO DeviceLocations (DevicesID, LocationID) VALUES (?, 1)", {device});
        QVERIFY2(r.IsOk(), qPrintable(r.ErrorText()));
    }
    QCOMPARE(Model().Table("DeviceLocations")->rows.size(), 3);
}

void TestServerRules::upgradeFromFirstVersionWithThreeKiosks()
{
    auto database = Connect();
    MakeFirstVersionWithKiosks(*database);
    // Stops here if the helper failed, so that the upgrade is not judged on a half-made database.
    if (QTest::currentTestFailed()) {
        return;
    }

    const TNVXSQLResult upgraded = CreateOrUpgradeSchema(*database);
    QVERIFY2(upgraded.IsOk(), qPrintable(upgraded.ErrorText()));
    QCOMPARE(TRecordingServer::Instance().StoredVersion(), TKVDatabase::CurrentVersion);
    QCOMPARE(Configs().rows.size(), 3);
    // Three rows without a name at once are the point: a plain UNIQUE on SQL Server counts NULL as
    // a value and admits it once, so the second such kiosk would be refused.
    for (const QVariantMap &row : Configs().rows) {
        QVERIFY(row.value("DeviceName").isNull());
    }
    // Names and the key as the kiosks without a name or a location need them.
    for (const TServerConstraint &c : Configs().constraints) {
        // Passes a unique constraint over DevicesID alone and fails on one over other columns,
        // such as DeviceName, naming those columns in the failure.
        QVERIFY2(c.kind != TServerConstraint::Unique || c.columns == QStringList{"DevicesID"},
                 qPrintable(c.columns.join(',')));
        if (c.kind == TServerConstraint::PrimaryKey) {
            QCOMPARE(c.columns, QStringList{"DevicesID"});
        }
    }
    // Uniqueness of names is kept by an index that covers just the rows whose name is not NULL, so
    // unnamed kiosks do not collide while named ones still do.
    QCOMPARE(Configs().indexes.size(), 1);
    QCOMPARE(Configs().indexes.first().notNullFilter, QString("DeviceName"));
    // A primary key column cannot be NULL on SQL Server, so LocationID can be nullable here only
    // because the key is over DevicesID alone.
    QVERIFY(!Configs().columns.at(Configs().ColumnIndex("LocationID")).notNull);
    const TServerTable &notifications = *Model().Table("NotificationConfig");
    QCOMPARE(notifications.indexes.size(), 1);
    QCOMPARE(notifications.indexes.first().notNullFilter, QString("name"));

    // Run again on the current version, nothing is left to change.
    TRecordingServer::Instance().statements.clear();
    // The statements were cleared first, so an ALTER TABLE found below belongs to this second run
    // and not to the upgrade before it.
    QVERIFY(CreateOrUpgradeSchema(*database).IsOk());
    QCOMPARE(TRecordingServer::Instance().statements.filter(QRegularExpression("^ALTER TABLE")),
             QStringList());
}

void TestServerRules::olderServerDatabaseGetsNullableNamesAndLocation()
{
    auto database = Connect();
    // Builds the current schema, then turns the model back by hand to the older shape. The stored
    // version stays current, so the repair cannot depend on a version step.
    QVERIFY(CreateOrUpgradeSchema(*database).IsOk());
    // As an earlier program left it: the names' own UNIQUE and a key over the location.
    Configs().indexes.clear();
    Configs().constraints.append({"UQ__old", TServerConstraint::Unique, {"DeviceName"}, QString()});
    for (TServerConstraint &c : Configs().constraints) {
        if (c.kind == TServerConstraint::PrimaryKey) {
            c.columns = QStringList{"DevicesID", "LocationID"};
        }
    }
    // The key now includes LocationID, and a key column has to be NOT NULL, so the two edits
    // belong together.
    Configs().columns[Configs().ColumnIndex("LocationID")].notNull = true;
    Model().Table("NotificationConfig")->indexes.clear();
    Model()
        .Table("NotificationConfig")
        ->constraints.append({"UQ]odd", TServerConstraint::Unique, {"name"}, QString()});

    const TNVXSQLResult repaired = CreateOrUpgradeSchema(*database);
    QVERIFY2(repaired.IsOk(), qPrintable(repaired.ErrorText()));
    // The constraint's name holds a closing bracket, which has to be doubled inside a bracketed
    // name: UQ]odd becomes [UQ]]odd]. Undoubled, the name would end after UQ.
    QCOMPARE(TRecordingServer::Instance().statements.filter("DROP CONSTRAINT [UQ]]odd]"),
             QStringList{"ALTER TABLE NotificationConfig DROP CONSTRAINT [UQ]]odd];"});
    QCOMPARE(Configs().indexes.size(), 1);
    QCOMPARE(Model().Table("NotificationConfig")->indexes.size(), 1);
    QVERIFY(!Configs().columns.at(Configs().ColumnIndex("LocationID")).notNull);
    // Counts the foreign keys, a true comparison adding 1. Changing the key must neither lose nor
    // repeat the table's two references.
    int references = 0;
    for (const TServerConstraint &c : Configs().constraints) {
        QVERIFY(c.kind != TServerConstraint::Unique || c.columns == QStringList{"DevicesID"});
        if (c.kind == TServerConstraint::PrimaryKey) {
            QCOMPARE(c.columns, QStringList{"DevicesID"});
        }
        references += c.kind == TServerConstraint::ForeignKey;
    }
    QCOMPARE(references, 2);
}

// A server that refuses the change of keys (another program's reference to them, say) keeps its
// keys, and the program still opens the database.
void TestServerRules::refusedKeyChangeLeavesTheDatabaseAsItWas()
{
    auto database = Connect();
    QVERIFY(CreateOrUpgradeSchema(*database).IsOk());
    for (TServerConstraint &c : Configs().constraints) {
        if (c.kind == TServerConstraint::PrimaryKey) {
            c.columns = QStringList{"DevicesID", "LocationID"};
        }
    }
    Configs().columns[Configs().ColumnIndex("LocationID")].notNull = true;
    // A copy by value, so it keeps the names and columns from before the start whatever happens to
    // the model's table.
    const QVector<TServerConstraint> before = Configs().constraints;
    // A table has one primary key at most, so the old key must be dropped before this statement is
    // sent. Refusing it here shows whether that drop is undone.
    TRecordingServer::Instance().refused = "ADD PRIMARY KEY";

    // Must be set before the call that logs the warning. The test also fails if the warning does
    // not come, so the refusal cannot pass silently.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not change the server's keys"));
    const TNVXSQLResult opened = CreateOrUpgradeSchema(*database);
    QVERIFY2(opened.IsOk(), qPrintable(opened.ErrorText()));
    // Same number, names, columns and order as before: a key dropped and made again under another
    // name would show here.
    QCOMPARE(Configs().constraints.size(), before.size());
    for (int i = 0; i < before.size(); ++i) {
        QCOMPARE(Configs().constraints.at(i).name, before.at(i).name);
        QCOMPARE(Configs().constraints.at(i).columns, before.at(i).columns);
    }
    QVERIFY(Configs().columns.at(Configs().ColumnIndex("LocationID")).notNull);
}

void TestServerRules::kioskConfigurationsStoredAsOnSQLite_data()
{
    // One entry of names per kiosk, in the order of DevicesID, an empty one meaning no name. The
    // column stored is how many of the saves must succeed.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("noneLocation");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<int>("stored");

    QTest::newRow("two without a name") << QStringList{"", ""} << false << true << 2;
    QTest::newRow("location none") << QStringList{"Front"} << true << true << 1;
    QTest::newRow("named and unnamed") << QStringList{"Front", "", "Back", ""} << true << true << 4;
    QTest::newRow("a name given twice") << QStringList{"Front", "Front"} << false << true << 1;
    // This row and the next save the same two names and differ in the collation alone: equal names
    // give 1 stored, different ones 2.
    QTest::newRow("names differ by case, collation ignores it")
        << QStringList{"Front", "FRONT"} << false << false << 1;
    QTest::newRow("names differ by case, collation keeps it")
        << QStringList{"Front", "FRONT"} << false << true << 2;
}

void TestServerRules::kioskConfigurationsStoredAsOnSQLite()
{
    QFETCH(QStringList, names);
    QFETCH(bool, noneLocation);
    QFETCH(bool, caseSensitive);
    QFETCH(int, stored);

    // Overrides what init() set, and comes before the tables are made and names are compared.
    Model().caseSensitive = caseSensitive;
    auto database = Connect();
    MakeFirstVersionWithKiosks(*database);
    QVERIFY(CreateOrUpgradeSchema(*database).IsOk());
    TNVXSQLBase &sql = database->SQL();
    // Removes the rows the upgrade made for the three kiosks, so that the saves below start from
    // an empty table and the row count equals the saves that succeeded.
    Configs().rows.clear();
    // Three kiosks exist already. With four names this adds 10000004 as the fourth; with fewer the
    // loop does not run.
    for (int device = 4; device <= names.size(); ++device) {
        QVERIFY(sql.Execute("INSERT INTO Devices (serial, connected) VALUES (?, 0)",
                            {QString::number(10000000 + device)})
                    .IsOk());
    }
    int saved = 0;
    for (int i = 0; i < names.size(); ++i) {
        TDeviceConfig config;
        config.SetDevicesID(i + 1);
        // A LocationID of -1 means none, and has to reach the table as NULL, as the last loop
        // checks.
        config.SetLocationID(noneLocation ? -1 : 1);
        config.SetDeviceName(names.at(i));
        const TNVXSQLResult r = database->DeviceConfigTable().Save(config);
        // Allows a failure only after the first saves that must succeed. For Front given twice,
        // stored is 1: the first save has to pass (1 > 1 is false), the second may fail (2 > 1).
        QVERIFY2(r.IsOk() || i + 1 > stored, qPrintable(r.ErrorText()));
        saved += r.IsOk();
    }
    // Turns the failure allowed above into a required one: a second Front that was accepted would
    // make saved 2 instead of 1.
    QCOMPARE(saved, stored);
    QCOMPARE(Configs().rows.size(), stored);
    for (const QVariantMap &row : Configs().rows) {
        QCOMPARE(row.value("LocationID").isNull(), noneLocation);
    }
}

std::unique_ptr<TKVDatabase> TestServerRules::ConnectToCurrent()
{
    auto database = Connect();
    // Failure is reported as a null pointer, so callers check the result with QVERIFY before use.
    // The error text is logged here because the pointer cannot carry it.
    const TNVXSQLResult r = database->Initialise(false);
    if (!r.IsOk()) {
        qWarning("initialise: %s", qPrintable(r.ErrorText()));
        return nullptr;
    }
    if (!database->SQL()
             .Execute("INSERT INTO Devices (serial, connected) VALUES ('10000001', 0)")
             .IsOk()) {
        return nullptr;
    }
    return database;
}

void TestServerRules::kioskRowWithALongOutcomeIsStoredCut()
{
    auto database = ConnectToCurrent();
    QVERIFY(database);
    // Builds a download of one row per record number, each on its own day: record 100 falls on
    // 2024-01-10, 101 on the 11th and 102 on the 12th.
    const auto download = [](const QList<int> &records, const QString &outcome) {
        TLog log("10000001");
        for (const int record : records) {
            log.AppendRow(TLogRow(QString("%1,2024-01-%2,09:00:00,10000001,Normal Test,%3,.050,"
                                          "1111,Lee")
                                      .arg(record)
                                      .arg(record - 90)
                                      .arg(outcome)));
        }
        return log;
    };
    // Eight characters repeated 19 times make 152, cut to 150. Neither this text nor its first 100
    // characters end in a space, so trimming could not blur the comparison.
    const QString outcome = QString("Refused ").repeated(19).left(150);
    // One warning is expected for each cut record, and the numbers are part of the pattern, so a
    // single warning for the whole download would fail.
    for (const char *record : {"100", "101"}) {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QString("^DeviceLogs record %1 of 10000001 at .*: "
                                                        "outcome cut from 150 to 100 "
                                                        "characters to fit VARCHAR\\(100\\)$")
                                                    .arg(record)));
    }
    const TNVXSQLResult stored
        = database->SaveDownloadedLogs(download({100, 101}, outcome), false, true);
    QVERIFY2(stored.IsOk(), qPrintable(stored.ErrorText()));
    const TServerTable *logs = Model().Table("DeviceLogs");
    QCOMPARE(logs->rows.size(), 2);
    QCOMPARE(logs->rows.first().value("outcome").toString(), outcome.left(100));
    QCOMPARE(logs->rows.last().value("outcome").toString(), outcome.left(100));

    // The next synchronisation goes on from there.
    QVERIFY(database->SaveDownloadedLogs(download({102}, "Pass"), false, true).IsOk());
    // Looked up again instead of through logs, as the second store may have replaced the model's
    // tables.
    QCOMPARE(Model().Table("DeviceLogs")->rows.size(), 3);
    QCOMPARE(Model().Table("DeviceLogs")->rows.last().value("outcome").toString(), QString("Pass"));
}

void TestServerRules::recordTextsLongerThanTheirColumnsAreRefused()
{
    auto database = ConnectToCurrent();
    QVERIFY(database);

    TDBUser user;
    // Fifty letters of two bytes each in UTF-8.
    user.SetStoredFields("U1", "Lee", QString(50, QChar(0xE9)));
    // Fifty letters would fit a limit of 50 characters, but they take 100 bytes, and the limit on
    // this column counts bytes.
    const TNVXSQLResult savedUser = database->SaveUser(user);
    QCOMPARE(savedUser.ErrorText(),
             QString("User \"U1\": LastName is longer than its limit of 50 bytes on the server, "
                     "where a letter outside ASCII takes two or more"));
    // The user is refused as a whole: no row is left with a shortened name, unlike the outcome of
    // a log row, which is cut.
    QCOMPARE(Model().Table("Users")->rows.size(), 0);

    TDeviceConfig config;
    config.SetDevicesID(1);
    config.SetDeviceName(QString(101, 'a'));
    const TNVXSQLResult savedConfig = database->DeviceConfigTable().Save(config);
    QCOMPARE(savedConfig.ErrorText(),
             QString("DeviceConfigs DeviceName is longer than its limit of 100 characters"));
    QCOMPARE(Configs().rows.size(), 0);
    // What fits is stored whole.
    config.SetDeviceName(QString(98, 'a') + QString::fromUtf8("\xC3\xA9"));
    // 98 letters and one of two bytes make 99 characters and exactly 100 bytes, so the name just
    // fits by the stricter count.
    QVERIFY(database->DeviceConfigTable().Save(config).IsOk());
    QCOMPARE(Configs().rows.first().value("DeviceName").toString(), config.DeviceName());
}

void TestServerRules::logRowDateAndTimeReadBack()
{
    auto database = ConnectToCurrent();
    QVERIFY(database);
    TLog log("10000001");
    log.AppendRow(TLogRow("100,2024-01-10,09:05:07,10000001,Normal Test,Pass,.050,1111,Lee"));
    QVERIFY(database->SaveDownloadedLogs(log, false, true).IsOk());

    // The key is taken from the stored row, so the read does not depend on how the server numbers
    // its rows.
    const QVariant key = Model().Table("DeviceLogs")->rows.first().value("DeviceLogsID");
    TLogRow row;
    const TNVXSQLResult read = database->GetLogRow(row, key.toLongLong(), false, TLogRowOptions());
    QVERIFY2(read.IsOk(), qPrintable(read.ErrorText()));
    QVERIFY(row.IsValid());
    // Month, day, hour, minute and second all differ (1, 10, 9, 5, 7), so parts exchanged on the
    // way to the server and back would show.
    QCOMPARE(row.Date(), QDate(2024, 1, 10));
    QCOMPARE(row.Time(), QTime(9, 5, 7));
}

void TestServerRules::localDateTimeKeepsItsOffset()
{
    auto database = ConnectToCurrent();
    QVERIFY(database);
    // The computer's own time, as the program takes it: 11 hours east of UTC here.
    const QDateTime updated(QDate(2024, 1, 15), QTime(10, 30, 0), Qt::LocalTime);
    // Checks the precondition: without the zone set in initTestCase() the offset could be 0, and a
    // lost offset would go unnoticed.
    QCOMPARE(updated.offsetFromUtc(), 11 * 3600);
    TDeviceState device;
    device.SetDevicesID(1);
    device.SetSerial("10000001");
    device.SetLastUpdated(updated);
    QVERIFY(database->DeviceStateTable().Save(device).IsOk());

    TDeviceState read;
    QVERIFY(database->DeviceStateTable().GetById(read, 1));
    // Compares moments: 10:30 at +11:00 is 23:30 UTC on 14 January. Read back without its offset
    // as UTC, the time would be 11 hours late.
    QCOMPARE(read.LastUpdated().toUTC(), updated.toUTC());
}

// SQL Server's READ COMMITTED makes a read of uncommitted rows wait for their commit: a page read
// run from the events of a store in progress, on the page's own connection, would wait for the
// store while the store waits for it.
void TestServerRules::storeLetsNoPageReadMeetItsUncommittedRows()
{
    auto database = ConnectToCurrent();
    QVERIFY(database);
    // The page reads over its own connection, as a lock between two connections is what this test
    // is about.
    auto page = Connect();
    TLog log("10000001");
    for (int record = 100; record < 103; ++record) {
        log.AppendRow(TLogRow(QString("%1,2024-01-10,09:00:0%2,10000001,Normal Test,Pass,.050,"
                                      "1111,Lee")
                                  .arg(record)
                                  .arg(record - 100)));
    }
    bool read = false;
    bool readInStore = false;
    // Queued, so the read runs when events are next handled: inside the store if that handles
    // events, otherwise in the QTRY_VERIFY below.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            // Noted at the moment of the read, since by the end of the store no transaction is
            // open and the answer would be lost.
            readInStore = TRecordingServer::Instance().AnyInTransaction();
            TLogRow row;
            read = page->GetLogRow(row, 1, false, TLogRowOptions()).IsOk() && row.IsValid();
        },
        Qt::QueuedConnection);

    QVERIFY(database->SaveDownloadedLogs(log, false, true).IsOk());
    // Runs the event loop until the queued read has found its row, or fails after a timeout. This
    // also keeps the flags captured by reference alive until then.
    QTRY_VERIFY(read);
    QVERIFY(!readInStore);
}

namespace {

// Saves a new record, then the stored one again under the key it was given: an insert and an
// update. The row count of the table after each.
template <typename Table, typename Record, typename SetKey>
QString SaveTwice(Table &table, Record record, SetKey setKey, TServerModel &model)
{
    const QString name = table.Table().Name();
    QStringList counts;
    // The record is a copy, so the key set after the first save stays in here. A second save that
    // inserted again would give 1,2 instead of 1,1.
    for (int save = 0; save < 2; ++save) {
        const TNVXSQLResult r = table.Save(record);
        // An error goes back in place of the counts, so the caller's comparison prints the
        // server's message.
        if (!r.IsOk()) {
            return r.ErrorText();
        }
        counts << QString::number(model.Table(name)->rows.size());
        const auto stored = table.GetIdNameMap();
        if (stored.isEmpty()) {
            return "nothing listed";
        }
        // The map is ordered by key, so its last key is the highest, that of the newest row. With
        // a location already present, this picks the added one.
        setKey(record, stored.lastKey());
    }
    return counts.join(',');
}

} // namespace

void TestServerRules::everyRecordSaveSpellsTheSchemasNames()
{
    // With the case-sensitive names set in init(), a statement that spells a table or column in
    // another case than the schema is refused, and the save returns its error.
    auto database = ConnectToCurrent();
    QVERIFY(database);
    TServerModel &model = Model();

    TDeviceConfig config;
    config.SetDevicesID(1);
    config.SetDeviceName("Front");
    config.SetHostName("kiosk-1");
    // The key setter does nothing, because the configuration is found by the DevicesID it already
    // carries. The same holds for the device state below.
    QCOMPARE(SaveTwice(
                 database->DeviceConfigTable(), config, [](auto &, qint64) {}, model),
             QString("1,1"));
    TDeviceState device;
    device.SetDevicesID(1);
    device.SetSerial("10000001");
    QCOMPARE(SaveTwice(
                 database->DeviceStateTable(), device, [](auto &, qint64) {}, model),
             QString("1,1"));
    TLocationConfig location;
    location.SetName("Annex");
    // The counts are 2,2 because a new database already holds one location.
    QCOMPARE(SaveTwice(
                 database->LocationConfigTable(), location,
                 [](auto &r, qint64 key) { r.SetLocationID(key); }, model),
             QString("2,2"));
    TDeviceEmailConfig email;
    email.SetName("Office");
    QCOMPARE(SaveTwice(
                 database->DeviceEmailConfigTable(), email,
                 [](auto &r, qint64 key) { r.SetEmailConfigID(key); }, model),
             QString("1,1"));
    TNotificationConfig notification;
    notification.SetName("Hook");
    QCOMPARE(SaveTwice(
                 database->NotificationConfigTable(), notification,
                 [](auto &r, qint64 key) { r.SetNotificationConfigID(key); }, model),
             QString("1,1"));
    TUserListConfig list;
    list.SetName("Staff");
    QCOMPARE(SaveTwice(
                 database->UserListConfigTable(), list,
                 [](auto &r, qint64 key) { r.SetUserListsID(key); }, model),
             QString("1,1"));

    TDBUser user;
    user.SetStoredFields("U1", "Ann", "Lee");
    // The key is read from the model because SaveTwice() set it on its own copy, not on list.
    user.Lists().append(model.Table("UserLists")->rows.first().value("UserListsID").toLongLong());
    for (int save = 0; save < 2; ++save) {
        const TNVXSQLResult r = database->SaveUser(user);
        QVERIFY2(r.IsOk(), qPrintable(r.ErrorText()));
    }
    // Saving the same user twice must leave one user and one membership: the second save may not
    // repeat the row that ties U1 to the list.
    QCOMPARE(model.Table("Users")->rows.size(), 1);
    QCOMPARE(model.Table("UserListMap")->rows.size(), 1);
}

// Makes a QCoreApplication without a GUI, which the queued call in
// storeLetsNoPageReadMeetItsUncommittedRows() needs as its receiver.
QTEST_GUILESS_MAIN(TestServerRules)
#include "tst_serverrules.moc"

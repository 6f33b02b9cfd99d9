#include "database/TDeviceConfigTable.h"
#include "database/TKVDatabase.h"
#include "database/schematables.h"
#include "database/schemaupgrade.h"
#include "database/tabledefinitions.h"

#include "recordingserver.h"
#include "tests/support/databasefixture.h"

#include <QSqlDatabase>
#include <QtTest>

using namespace Kestrova::Database;

// The SQL Server paths of the schema routine and the database object, checked by the
// statement texts that reach the server.
class TestSqlServerBranches : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void newDatabaseGetsTheServerTexts();
    void initialiseAndCheckpointSendNoPragma();
    void reservedDatabaseIsOnlyVersionTested_data();
    void reservedDatabaseIsOnlyVersionTested();
    void storedKeyZeroIsUpdatedNotInsertedAgain();

private:
    std::unique_ptr<TKVDatabase> Connect();
    QStringList &Statements() { return TRecordingServer::Instance().statements; }
};

void TestSqlServerBranches::initTestCase()
{
    // Registered under the name of Qt's ODBC driver, so connections that ask for QODBC get the
    // recording driver and need no real server.
    QSqlDatabase::registerSqlDriver("QODBC", new QSqlDriverCreator<TRecordingDriver>);
}

void TestSqlServerBranches::init()
{
    TRecordingServer::Reset();
}

// Each call makes fresh settings and a new connection, owned by the caller. Used as a temporary,
// as in Connect()->Initialise(false), the connection is gone at the end of that statement, while
// the tables it made stay in the server's model.
std::unique_ptr<TKVDatabase> TestSqlServerBranches::Connect()
{
    return std::make_unique<TKVDatabase>(std::make_shared<TTestSettings>(),
                                         RecordingServerSettings());
}

void TestSqlServerBranches::newDatabaseGetsTheServerTexts()
{
    auto database = Connect();
    QVERIFY(database->IsOpen());
    const TNVXSQLResult r = CreateOrUpgradeSchema(*database);
    QVERIFY2(r.IsOk(), qPrintable(r.ErrorText()));
    QCOMPARE(TRecordingServer::Instance().StoredVersion(), 15);

    const QStringList &sent = Statements();
    for (const TNVXSQLTable *table : {&DevicesBaseTable(), &InfoBaseTable(), &UsersTable()}) {
        // The expected text comes from the database's own SQL object, so this shows that the text
        // reached the server unchanged; the prefix check rules out an empty text.
        const QString create = database->SQL().CreateTableSql(*table);
        QVERIFY2(create.startsWith("CREATE TABLE"), qPrintable(create));
        QVERIFY2(sent.contains(create), qPrintable(create));
    }
    // The date-time columns take their offset in the step to 8, and only there; the step reads
    // the version under a lock held to its end, and switches no constraint.
    const QStringList step = {"BEGIN",
                              "SELECT dbVersion FROM Info WITH (UPDLOCK, HOLDLOCK)",
                              "ALTER TABLE Info ALTER COLUMN heartbeat DATETIMEOFFSET;",
                              "ALTER TABLE EventLog ALTER COLUMN timeStamp DATETIMEOFFSET;",
                              "ALTER TABLE Devices ALTER COLUMN lastUpdated DATETIMEOFFSET;",
                              "UPDATE Info SET dbVersion='8';",
                              "COMMIT"};
    // Two statements lie between the version write of the step to 7 and the BEGIN of the step to
    // 8, hence the 3. A statement added between the two steps shifts this offset.
    const int first = sent.indexOf("UPDATE Info SET dbVersion='7';") + 3;
    QCOMPARE(sent.mid(first, step.size()), step);
    // The semicolon in the filter picks out statements that end with the type, so the three ALTERs
    // listed above must be the only ones.
    QCOMPARE(sent.filter("DATETIMEOFFSET;").size(), 3);
    QCOMPARE(sent.filter("sp_msforeachtable", Qt::CaseInsensitive), QStringList());
    // Only the step to 7 moves references that older rows may hold broken, with the location's
    // keys off; they are checked again once the upgrade is done.
    QCOMPARE(sent.filter("CONSTRAINT ALL;"),
             (QStringList{"ALTER TABLE Location NOCHECK CONSTRAINT ALL;",
                          "ALTER TABLE Location WITH CHECK CHECK CONSTRAINT ALL;"}));
    QVERIFY(sent.indexOf("ALTER TABLE Location WITH CHECK CHECK CONSTRAINT ALL;")
            > sent.indexOf("UPDATE Info SET dbVersion='15';"));
    QCOMPARE(database->SchemaNotices(), QStringList());
    // A name added later stays unique among the names given, which NULLs do not take part in.
    const QStringList deviceName = sent.filter("ALTER TABLE DeviceConfigs ADD DeviceName");
    QCOMPARE(deviceName.size(), 1);
    QVERIFY2(!deviceName.first().contains("UNIQUE"), qPrintable(deviceName.first()));
    const int added = sent.indexOf(deviceName.first());
    // The index must directly follow the column it covers, so the statement at the next position
    // is compared, not just looked for anywhere in the list.
    QCOMPARE(sent.at(added + 1),
             QString("CREATE UNIQUE INDEX DeviceConfigs_DeviceName_Unique ON "
                     "DeviceConfigs (DeviceName) WHERE DeviceName IS NOT NULL;"));
    QCOMPARE(sent.filter("PRAGMA", Qt::CaseInsensitive), QStringList());
}

void TestSqlServerBranches::initialiseAndCheckpointSendNoPragma()
{
    auto database = Connect();
    const TNVXSQLResult r = database->Initialise(false);
    QVERIFY2(r.IsOk(), qPrintable(r.ErrorText()));
    QVERIFY(Statements().contains("UPDATE Devices SET connected='0', State='0';"));
    QVERIFY(database->CheckpointWal(true).IsOk());
    QCOMPARE(Statements().filter("PRAGMA", Qt::CaseInsensitive), QStringList());
}

void TestSqlServerBranches::reservedDatabaseIsOnlyVersionTested_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("ok");

    QTest::newRow("current") << 15 << true;
    // Version 14 is one step behind, which an ordinary start would upgrade; here Initialise must
    // fail instead.
    QTest::newRow("older") << 14 << false;
}

void TestSqlServerBranches::reservedDatabaseIsOnlyVersionTested()
{
    QFETCH(int, version);
    QFETCH(bool, ok);
    QVERIFY(Connect()->Initialise(false).IsOk());
    TRecordingServer::Instance().SetStoredInfo(version, true);
    auto database = Connect();
    // Cleared after connecting, so that the setup and the connection's own statements don't count,
    // only what Initialise sends.
    Statements().clear();
    QCOMPARE(database->Initialise(false).IsOk(), ok);
    // Reads and session settings are the only statements let through, so a BEGIN, an ALTER or an
    // UPDATE fails the test even if it leaves the version as it was.
    for (const QString &statement : Statements()) {
        QVERIFY2(statement.startsWith("SELECT") || statement.startsWith("SET LOCK_TIMEOUT")
                     || statement == "SET LANGUAGE us_english;",
                 qPrintable(statement));
    }
    QCOMPARE(TRecordingServer::Instance().StoredVersion(), version);
}

void TestSqlServerBranches::storedKeyZeroIsUpdatedNotInsertedAgain()
{
    QVERIFY(Connect()->Initialise(false).IsOk());
    // Key 0, which no identity gives, as another program may have written it.
    TServerModel &model = TRecordingServer::Instance().model;
    // Rows go straight into the model, so no INSERT is recorded for them. The DeviceConfigs row
    // has no DeviceName, so the name found at the end can only come from Save.
    model.Table("Devices")->rows.append(
        {{"DevicesID", 0}, {"serial", "10000000"}, {"connected", 0}, {"State", 0}});
    model.Table("DeviceConfigs")->rows.append({{"DevicesID", 0}, {"Disabled", 0}});
    auto database = Connect();
    Statements().clear();

    TDeviceConfig config;
    // Zero could be mistaken for a key not yet given; Save must find the stored row and update it,
    // which leaves one row and sends no INSERT.
    config.SetDevicesID(0);
    config.SetDeviceName("Front door");
    const TNVXSQLResult saved = database->DeviceConfigTable().Save(config);
    QVERIFY2(saved.IsOk(), qPrintable(saved.ErrorText()));
    QCOMPARE(Statements().filter("INSERT"), QStringList());
    QCOMPARE(Statements().filter("UPDATE DeviceConfigs SET ").size(), 1);
    QCOMPARE(model.Table("DeviceConfigs")->rows.size(), 1);
    QCOMPARE(model.Table("DeviceConfigs")->rows.first().value("DeviceName").toString(),
             QString("Front door"));
}

QTEST_GUILESS_MAIN(TestSqlServerBranches)
#include "tst_sqlserverbranches.moc"

/*
 * Upgrades databases of every older version and checks that they end with the schema of a new one
 * and keep their rows. BuildDatabaseAt makes an old file by running the first creation and the
 * single steps, a test adds rows as that version allowed, Upgrade runs the full routine, and the
 * result is read from the file. The dump of a new database, taken in initTestCase, is the measure
 * for the others. The last tests cover a current database, repeated steps and a step that fails
 * halfway.
 */
#include "database/TKVDatabase.h"
#include "database/schemaupgrade.h"

#include "tests/support/databasefixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Kestrova::Database;

// Older databases are built here from the earlier steps themselves, then upgraded and read
// from outside with sqlite3.
class TestSchemaUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void upgradeFromOlderVersionEndsWithNewSchema_data();
    void upgradeFromOlderVersionEndsWithNewSchema();
    void renamedDeviceConfigurationsKeepTheirRows();
    void emailConfigurationsMoveIntoTheirLocations();
    void firstLocationByNameBecomesTheDefault_data();
    void firstLocationByNameBecomesTheDefault();
    void currentDatabaseGetsNoStep();
    void stepOnDatabasePastItChangesNothing_data();
    void stepOnDatabasePastItChangesNothing();
    void failedStepLeavesLastVersionAndCanBeRepeated();

private:
    QString File(const QString &name) const { return dir.filePath(name); }
    // A file at the given version, made by the creation and the steps up to it.
    void BuildDatabaseAt(const QString &file, int version);
    // The check macros return only from this helper, so after a failure the calling test goes on,
    // though it is still recorded as failed.
    void Upgrade(const QString &file);

    QTemporaryDir dir;
    // Dump of a database created in one go, which upgraded files must match as a whole text,
    // column order included.
    QString freshSchema;
};

void TestSchemaUpgrade::initTestCase()
{
    QVERIFY(dir.isValid());
    const QString fresh = File("fresh.db");
    Upgrade(fresh);
    freshSchema = SchemaOf(fresh);
    QVERIFY2(freshSchema.contains("tables|12"), qPrintable(freshSchema));
}

void TestSchemaUpgrade::BuildDatabaseAt(const QString &file, int version)
{
    auto database = OpenDatabase(file);
    // The steps are called directly here, so the test turns foreign keys off itself. With them on,
    // SQLite deletes a table's rows before dropping it, which can cascade into other tables or be
    // refused.
    QVERIFY(database->SQL().SetForeignKeys(false).IsOk());
    TNVXSQLResult r = CreateFirstSchema(*database);
    // Version 1 is the creation alone and the loop does not run; version 3 runs steps 2 and 3. The
    // loop stops at the first failure, so r still holds its error and query below.
    for (int step = 2; step <= version && r.IsOk(); ++step) {
        r = UpgradeSchemaStep(*database, step);
    }
    QVERIFY2(r.IsOk(), qPrintable(r.ErrorText() + " / " + r.Query()));
    QCOMPARE(database->DatabaseVersion(), version);
}

void TestSchemaUpgrade::Upgrade(const QString &file)
{
    auto database = OpenDatabase(file);
    const TNVXSQLResult r = CreateOrUpgradeSchema(*database);
    QVERIFY2(r.IsOk(), qPrintable(r.ErrorText() + " / " + r.Query()));
    // The latest version. A new step changes this number, the limits of the two data loops and the
    // versions expected from Info.
    QCOMPARE(database->DatabaseVersion(), 15);
}

void TestSchemaUpgrade::upgradeFromOlderVersionEndsWithNewSchema_data()
{
    QTest::addColumn<int>("version");
    // Gives fourteen rows, "from 1" to "from 14"; 15 itself is covered by the test of a current
    // database.
    for (int version = 1; version < 15; ++version) {
        QTest::addRow("from %d", version) << version;
    }
}

void TestSchemaUpgrade::upgradeFromOlderVersionEndsWithNewSchema()
{
    QFETCH(int, version);
    const QString file = File(QString("v%1.db").arg(version));
    BuildDatabaseAt(file, version);
    // Names only columns that every version has. State and offsetFromUTC are left out, and must
    // read 0 and 39600 after the upgrade, whether the old version had them or a step adds them.
    QCOMPARE(Sqlite3(file, "INSERT INTO Devices (serial, connected) VALUES ('12345678', 1);"
                           "INSERT INTO DeviceLogs (DevicesID, recordNo, date, time, serial, "
                           "type) VALUES (1, 7, '2023-06-01', '08:00:00', '12345678', 'TEST');"),
             QString());

    Upgrade(file);

    QCOMPARE(SchemaOf(file), freshSchema);
    QCOMPARE(Sqlite3(file, "SELECT d.serial, d.connected, d.State, l.recordNo, l.offsetFromUTC "
                           "FROM Devices d JOIN DeviceLogs l ON l.DevicesID = d.DevicesID;"),
             QString("12345678|1|0|7|39600"));
    QCOMPARE(Sqlite3(file, "SELECT dbVersion, dbSoftwareMinimum FROM Info;"), QString("15|5"));
    QCOMPARE(Sqlite3(file, "SELECT name, DefaultConfig FROM Location;"),
             QString("Default Location|1"));
}

void TestSchemaUpgrade::renamedDeviceConfigurationsKeepTheirRows()
{
    const QString file = File("v3-configs.db");
    BuildDatabaseAt(file, 3);
    // Version 3 keeps these rows in DeviceLocations and has no location yet, so Depot gets id 1.
    QCOMPARE(Sqlite3(file, "INSERT INTO Devices (serial, connected) VALUES ('12345678', 0);"
                           "INSERT INTO Location (name) VALUES ('Depot');"
                           "INSERT INTO DeviceLocations (DevicesID, LocationID, DeviceName) "
                           "VALUES (1, 1, 'Front door');"),
             QString());
    Upgrade(file);
    // The old row gave no HostName or Disabled, so they must come out as NULL (printed as 1) and
    // 0.
    QCOMPARE(Sqlite3(file, "SELECT DevicesID, LocationID, DeviceName, HostName IS NULL, "
                           "Disabled FROM DeviceConfigs;"),
             QString("1|1|Front door|1|0"));
}

void TestSchemaUpgrade::emailConfigurationsMoveIntoTheirLocations()
{
    const QString file = File("v6-email.db");
    BuildDatabaseAt(file, 6);
    // Only South, the second location, is linked, to the second configuration. Using 2 for both
    // makes the column order of LocationConfigs irrelevant.
    QCOMPARE(Sqlite3(file, "INSERT INTO EmailConfig (toAddresses) VALUES ('a@example.com');"
                           "INSERT INTO EmailConfig (toAddresses) VALUES ('b@example.com');"
                           "INSERT INTO Location (name) VALUES ('North');"
                           "INSERT INTO Location (name) VALUES ('South');"
                           "INSERT INTO LocationConfigs VALUES (2, 2);"),
             QString());
    Upgrade(file);
    // ifnull makes a missing configuration visible as "none", so North shows that an unlinked
    // location is not given one.
    QCOMPARE(Sqlite3(file, "SELECT name, ifnull(EmailConfigID, 'none'), Timezone FROM Location "
                           "ORDER BY LocationID;"),
             QString("North|none|Australia/Sydney\nSouth|2|Australia/Sydney"));
    QCOMPARE(Sqlite3(file, "SELECT count(*) FROM sqlite_master WHERE name = 'LocationConfigs';"),
             QString("0"));
}

void TestSchemaUpgrade::firstLocationByNameBecomesTheDefault_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("locations");
    QTest::addColumn<QString>("defaults");

    // Alpha is neither inserted first nor last, so a choice by id instead of by name would give
    // Gamma or Beta and fail.
    const QString three = "INSERT INTO Location (name) VALUES ('Gamma');"
                          "INSERT INTO Location (name) VALUES ('Alpha');"
                          "INSERT INTO Location (name) VALUES ('Beta');";
    QTest::newRow("from 12") << 12 << three << "Alpha";
    // The mark names only the columns of its own version, so it works from any older one.
    QTest::newRow("from 1") << 1 << three << "Alpha";
    // An empty name sorts before "Alpha", so it would win if it were not passed over.
    QTest::newRow("unnamed location skipped")
        << 12 << "INSERT INTO Location (name) VALUES ('');" + three << "Alpha";
    QTest::newRow("none: one added") << 12 << ""
                                     << "Default Location";
    // Version 13 already has the DefaultConfig column. Beta must stay marked although Alpha comes
    // first by name.
    QTest::newRow("marked one kept")
        << 13 << three + "UPDATE Location SET DefaultConfig = 1 WHERE name = 'Beta';"
        << "Beta";
}

void TestSchemaUpgrade::firstLocationByNameBecomesTheDefault()
{
    QFETCH(int, version);
    QFETCH(QString, locations);
    QFETCH(QString, defaults);
    const QString file = File(QString("default-%1.db").arg(QTest::currentDataTag()));
    BuildDatabaseAt(file, version);
    if (!locations.isEmpty()) {
        QCOMPARE(Sqlite3(file, locations), QString());
    }
    Upgrade(file);
    // All marked names are joined, so a second default would show as "Alpha,Beta" and not go
    // unnoticed.
    QCOMPARE(Sqlite3(file, "SELECT group_concat(name) FROM Location WHERE DefaultConfig = 1;"),
             defaults);
}

void TestSchemaUpgrade::currentDatabaseGetsNoStep()
{
    const QString file = File("current.db");
    Upgrade(file);
    // Leaves traces to look for: a heartbeat that a step or a new Info row would overwrite, and no
    // location at all.
    QCOMPARE(Sqlite3(file, "DELETE FROM Location; UPDATE Info SET heartbeat = 'kept';"), QString());
    const QString before = SchemaOf(file);
    Upgrade(file);
    QCOMPARE(SchemaOf(file), before);
    // The heartbeat is untouched, yet the default location is back, so the routine adds it even
    // when there is no step to run.
    QCOMPARE(Sqlite3(file, "SELECT heartbeat FROM Info; SELECT name FROM Location;"),
             QString("kept\nDefault Location"));
}

void TestSchemaUpgrade::stepOnDatabasePastItChangesNothing_data()
{
    QTest::addColumn<int>("step");
    // Ends at 15, so the step to the database's own version is repeated too.
    for (int step = 2; step <= 15; ++step) {
        QTest::addRow("step to %d", step) << step;
    }
}

void TestSchemaUpgrade::stepOnDatabasePastItChangesNothing()
{
    // What a step meets when the version read before it failed, or when another connection
    // upgraded the database meanwhile.
    QFETCH(int, step);
    const QString file = File(QString("past-%1.db").arg(step));
    Upgrade(file);
    {
        auto database = OpenDatabase(file);
        // The step has to notice by itself that the database is past it, and report success with
        // the version still 15.
        const TNVXSQLResult r = UpgradeSchemaStep(*database, step);
        QVERIFY2(r.IsOk(), qPrintable(r.ErrorText() + " / " + r.Query()));
        QCOMPARE(database->DatabaseVersion(), 15);
    }
    QCOMPARE(SchemaOf(file), freshSchema);
}

void TestSchemaUpgrade::failedStepLeavesLastVersionAndCanBeRepeated()
{
    const QString file = File("v9-blocked.db");
    BuildDatabaseAt(file, 9);
    // The step to 10 drops two tables, then fails at its third column.
    QCOMPARE(Sqlite3(file, "ALTER TABLE Devices ADD Network TEXT;"), QString());
    {
        auto database = OpenDatabase(file);
        const TNVXSQLResult r = CreateOrUpgradeSchema(*database);
        QVERIFY(!r.IsOk());
        QVERIFY2(r.ErrorText().contains("duplicate column name: Network"),
                 qPrintable(r.ErrorText()));
        QVERIFY2(r.Query().startsWith("ALTER TABLE Devices ADD Network"), qPrintable(r.Query()));
        // The version must still be 9, since a later upgrade starts from it.
        QCOMPARE(database->DatabaseVersion(), 9);
        // Foreign keys are on again for the connection.
        QCOMPARE(database->SQL().SelectFirst("PRAGMA foreign_keys;").value(0).toInt(), 1);
    }
    // Both tables were dropped before the failure, so finding them again shows that the step was
    // rolled back as a whole.
    QCOMPARE(Sqlite3(file, "SELECT group_concat(name) FROM sqlite_master WHERE name IN "
                           "('Status', 'Diagnostics');"),
             QString("Status,Diagnostics"));
    // No default location is added after a failed step.
    QCOMPARE(Sqlite3(file, "SELECT count(*) FROM Location;"), QString("0"));

    // With the blocking column gone, the same upgrade must get from 9 to the end, which it could
    // not if the failed try had left anything half done.
    QCOMPARE(Sqlite3(file, "ALTER TABLE Devices DROP COLUMN Network;"), QString());
    Upgrade(file);
    QCOMPARE(SchemaOf(file), freshSchema);
}

QTEST_GUILESS_MAIN(TestSchemaUpgrade)
#include "tst_schemaupgrade.moc"

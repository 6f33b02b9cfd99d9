/*
 * Runs Initialise on real SQLite files and judges the outcome from outside, mostly by reading the
 * file with the sqlite3 program once the tested connection is gone. init() hands every test row a
 * fresh folder, and DatabaseWithDevices() can build a database there at a chosen schema version.
 * The data rows then vary the reservation flag, the force argument or the damage done to the file.
 * The tests check both what Initialise changes and what it has to leave alone, down to the bytes
 * of a file that cannot be read.
 */
#include "database/TKVDatabase.h"
#include "database/schemaupgrade.h"

#include "tests/support/databasefixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Kestrova::Database;

// Initialisation of the database as the main window does it at start, read from outside.
class TestDatabaseInitialise : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and again before each data row, so no row meets
    // a file left by another.
    void init();

    void newFileIsCreatedAndSwitchedToWal();
    // QtTest pairs a slot ending in _data with the slot of the same name without it; renaming one
    // without the other leaves the test without its rows.
    void devicesAreResetUnlessReserved_data();
    void devicesAreResetUnlessReserved();
    void olderDatabaseIsUpgradedUnlessReserved_data();
    void olderDatabaseIsUpgradedUnlessReserved();
    void unreadableDatabaseIsNeitherNewNorLeftToTheUtility_data();
    void unreadableDatabaseIsNeitherNewNorLeftToTheUtility();

private:
    QString File(const QString &name) const { return dir->filePath(name); }
    // A database at the given version, with two kiosks online.
    QString DatabaseWithDevices(int version, bool restricted);

    // Replaced by init(); the assignment destroys the previous folder together with its files.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestDatabaseInitialise::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// Creates the first schema and applies the upgrade steps up to the given version one by one: for
// 14 these are steps 2 to 14, which stops one short of the current version. The result is the
// file's path, or an empty string when something failed, so callers must check it before use.
QString TestDatabaseInitialise::DatabaseWithDevices(int version, bool restricted)
{
    const QString file = File("devices.db");
    {
        // The enclosing block destroys this connection before the sqlite3 program writes to the
        // same file.
        auto database = OpenDatabase(file);
        // Opening a database turns foreign keys on. They are off here for the schema steps, and
        // for this connection alone, since SQLite does not store the setting in the file.
        TNVXSQLResult r = database->SQL().SetForeignKeys(false);
        if (r.IsOk()) {
            r = CreateFirstSchema(*database);
        }
        for (int step = 2; step <= version && r.IsOk(); ++step) {
            r = UpgradeSchemaStep(*database, step);
        }
        // The reservation is written last, when the Info table has reached the requested version;
        // after a failed step it is not attempted.
        if (!r.IsOk() || !database->SetRestrictUtility(restricted).IsOk()) {
            return QString();
        }
    }
    // Below version 9 the update must not name State, or the whole statement would fail.
    const QString state = version >= 9 ? ", State = 2" : "";
    // Both kiosks end at connected 1 and, from version 9 on, State 2. That is the "1|2" which the
    // reserved rows expect to find unchanged. Any output of sqlite3 counts as a failure.
    const QString added
        = Sqlite3(file, "INSERT INTO Devices (serial, connected) VALUES ('11111111', 1);"
                        "INSERT INTO Devices (serial, connected) VALUES ('22222222', 1);"
                        "UPDATE Devices SET connected = 1"
                            + state + ";");
    return added.isEmpty() ? file : QString();
}

void TestDatabaseInitialise::newFileIsCreatedAndSwitchedToWal()
{
    const QString file = File("new.db");
    {
        auto database = OpenDatabase(file);
        const TNVXSQLResult r = database->Initialise(false);
        QVERIFY2(r.IsOk(), qPrintable(r.ErrorText() + " / " + r.Query()));
        QVERIFY(database->IsCurrentVersion());
    }
    // WAL mode is recorded in the file itself, so a separate program still sees it after the
    // connection has closed.
    QCOMPARE(Sqlite3(file, "PRAGMA journal_mode;"), QString("wal"));
    QCOMPARE(Sqlite3(file, "SELECT dbVersion FROM Info;"), QString("15"));
}

void TestDatabaseInitialise::devicesAreResetUnlessReserved_data()
{
    QTest::addColumn<bool>("restricted");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("devices");
    QTest::addColumn<QString>("journal");
    // The program's own indexes, which only a database left to it gets.
    QTest::addColumn<QString>("indexes");

    // The names are joined by commas in sorted order, so DeviceImages must stand before
    // DeviceLogs.
    const QString own = "KV_DeviceImages_DeviceLogsID,KV_DeviceLogs_Serial_DateTime";
    QTest::newRow("for the utility") << false << false << "0|0\n0|0"
                                     << "wal" << own;
    QTest::newRow("reserved: version only") << true << false << "1|2\n1|2"
                                            << "delete"
                                            << "";
    // Force resets the devices and switches to WAL even on a reserved database, but the indexes
    // still stay out: they follow the reservation, not the force argument.
    QTest::newRow("reserved, forced") << true << true << "0|0\n0|0"
                                      << "wal"
                                      << "";
}

void TestDatabaseInitialise::devicesAreResetUnlessReserved()
{
    QFETCH(bool, restricted);
    QFETCH(bool, force);
    QFETCH(QString, devices);
    QFETCH(QString, journal);
    QFETCH(QString, indexes);
    const QString file = DatabaseWithDevices(15, restricted);
    QVERIFY(!file.isEmpty());
    // In LIKE an underscore matches any character, so it is escaped to find names that really
    // begin with "KV_".
    const QString ownIndexes = "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master "
                               "WHERE type = 'index' AND name LIKE 'KV\\_%' ESCAPE '\\' "
                               "ORDER BY name);";
    // The upgrade steps create none of these indexes, so those found later come from opening or
    // initialising the database.
    QCOMPARE(Sqlite3(file, ownIndexes), QString());
    const QString schema = SchemaOf(file);
    {
        auto database = OpenDatabase(file);
        const TNVXSQLResult r = database->Initialise(force);
        QVERIFY2(r.IsOk(), qPrintable(r.ErrorText()));
    }
    QCOMPARE(Sqlite3(file, "SELECT connected, State FROM Devices ORDER BY serial;"), devices);
    QCOMPARE(Sqlite3(file, "PRAGMA journal_mode;"), journal);
    QCOMPARE(Sqlite3(file, ownIndexes), indexes);
    // Tables and version as they were: the server program opens the file as before.
    QCOMPARE(SchemaOf(file), schema);
    QCOMPARE(Sqlite3(file, "SELECT dbVersion, dbSoftwareMinimum FROM Info;"), QString("15|5"));

    // A database left to the utility that lacks them gets them again when it is opened.
    QCOMPARE(Sqlite3(file, "DROP INDEX IF EXISTS KV_DeviceLogs_Serial_DateTime;"), QString());
    // The temporary object opens the file and is destroyed in the same statement. The dropped
    // index must therefore come back through the opening alone, without Initialise.
    OpenDatabase(file);
    QCOMPARE(Sqlite3(file, ownIndexes), restricted ? QString() : indexes);
}

void TestDatabaseInitialise::olderDatabaseIsUpgradedUnlessReserved_data()
{
    QTest::addColumn<bool>("restricted");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("after");

    QTest::newRow("for the utility") << false << ""
                                     << "15|0|0\n15|0|0";
    // The mismatch text names both versions, and neither dbVersion nor the kiosks' columns may
    // have moved.
    QTest::newRow("reserved")
        << true << "KV Database version mismatch. Expected version 15 but actual version is 14"
        << "14|1|2\n14|1|2";
}

void TestDatabaseInitialise::olderDatabaseIsUpgradedUnlessReserved()
{
    QFETCH(bool, restricted);
    QFETCH(QString, error);
    QFETCH(QString, after);
    const QString file = DatabaseWithDevices(14, restricted);
    QVERIFY(!file.isEmpty());
    {
        auto database = OpenDatabase(file);
        const TNVXSQLResult r = database->Initialise(false);
        QCOMPARE(r.IsOk(), error.isEmpty());
        QCOMPARE(r.ErrorText(), error);
        // A failed initialisation leaves the connection open for the caller to close.
        QVERIFY(database->IsOpen());
    }
    // Info has a single row, so the join without a condition puts the version in front of each
    // kiosk's values.
    QCOMPARE(Sqlite3(file, "SELECT dbVersion, connected, State FROM Info, Devices "
                           "ORDER BY serial;"),
             after);
}

void TestDatabaseInitialise::unreadableDatabaseIsNeitherNewNorLeftToTheUtility_data()
{
    QTest::addColumn<QString>("change"); // on a current database; "new" for a new file
    QTest::addColumn<int>("damage");     // a TDamage after the change, or -1
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("unrestricted");
    QTest::addColumn<QString>("error"); // what the read's error contains

    using TState = TDatabaseInfo::TState;
    QTest::newRow("new file") << "new" << -1 << int(TState::NoSchema) << true << "";
    QTest::newRow("older than the reservation") << "ALTER TABLE Info DROP COLUMN restrictUtility;"
                                                << -1 << int(TState::Readable) << true << "";
    QTest::newRow("reserved") << "UPDATE Info SET restrictUtility = 1;" << -1
                              << int(TState::Readable) << false << "";
    QTest::newRow("8 KiB of garbage") << "" << int(TDamage::Garbage) << int(TState::Unreadable)
                                      << false << "file is not a database";
    QTest::newRow("cut to half its size")
        << "" << int(TDamage::CutInHalf) << int(TState::Unreadable) << false
        << "database disk image is malformed";
    QTest::newRow("Info row deleted") << "" << int(TDamage::NoInfoRow) << int(TState::Unreadable)
                                      << false << "The Info table holds no row";
    QTest::newRow("dbVersion is text")
        << "" << int(TDamage::TextVersion) << int(TState::Unreadable) << false
        << "The Info row's dbVersion is not a schema version: \"fifteen\"";
    // Zero is a number but not a schema version, so it is refused just like the text in the row
    // above.
    QTest::newRow("dbVersion is no version")
        << "UPDATE Info SET dbVersion = 0;" << -1 << int(TState::Unreadable) << false
        << "The Info row's dbVersion is not a schema version: \"0\"";
}

// Only a file without an Info table is a new database; one that cannot be read is never
// written, not even when forced, and never counts as left to the utility.
void TestDatabaseInitialise::unreadableDatabaseIsNeitherNewNorLeftToTheUtility()
{
    QFETCH(QString, change);
    QFETCH(int, damage);
    QFETCH(int, state);
    QFETCH(bool, unrestricted);
    QFETCH(QString, error);
    const QString file = File("kv.db");
    // For "new" nothing is written beforehand, so the opening below meets a path without a file.
    if (change != "new") {
        {
            auto database = OpenDatabase(file);
            QVERIFY(CreateOrUpgradeSchema(*database).IsOk());
        }
        if (!change.isEmpty()) {
            QCOMPARE(Sqlite3(file, change), QString());
        }
        if (damage >= 0) {
            QVERIFY(Damage(file, TDamage(damage)));
        }
    }
    QFile read(file);
    const QByteArray before = read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    read.close();

    auto database = OpenDatabase(file);
    QVERIFY(database->IsOpen());
    const TDatabaseInfo info = database->ReadInfo();
    QCOMPARE(int(info.state), state);
    QVERIFY2(info.error.contains(error), qPrintable(info.error));
    QCOMPARE(database->IsUtilityUnrestricted(), unrestricted);
    // New and readable databases end here, because initialising them may change the file; the byte
    // comparison below applies to unreadable ones.
    if (!info.IsUnreadable()) {
        return;
    }
    // Both calls have finished, in this order, before the loop looks at the first result. Each
    // must pass on the error that ReadInfo found.
    for (const TNVXSQLResult &r : {CreateOrUpgradeSchema(*database), database->Initialise(true)}) {
        QVERIFY(!r.IsOk());
        QCOMPARE(r.ErrorText(), info.error);
    }
    // SQLite may still write to the file when its last connection closes, so the bytes are
    // compared after that.
    database.reset();
    QVERIFY(read.open(QIODevice::ReadOnly));
    QVERIFY(read.readAll() == before);
}

// A QCoreApplication is enough here, so the tests run without a display. The moc include below is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDatabaseInitialise)
#include "tst_databaseinitialise.moc"

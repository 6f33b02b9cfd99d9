/*
 * Builds one new SQLite database with CreateOrUpgradeSchema and checks its tables, its first rows
 * and the rules it enforces. initTestCase creates the file, closes it and keeps its dump as lines;
 * the table tests compare those lines, while the content tests query the file itself. Tests that
 * change data work on a copy, because the shared file must stay as the routine left it. The last
 * test starts from an occupied file of its own, to see that a failed creation leaves nothing
 * behind.
 */
#include "database/TKVDatabase.h"
#include "database/schemaupgrade.h"

#include "tests/support/databasefixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Kestrova::Database;

// A new SQLite database as the schema routine leaves it, read from outside with sqlite3.
class TestSchema : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before the other slots and skips them if it fails, so they can rely on the
    // file and its dump being there.
    void initTestCase();

    void newDatabaseHasTheTable_data();
    void newDatabaseHasTheTable();
    void newDatabaseHasOnlyTheTwelveTables();
    void newDatabaseHoldsInfoRowAndDefaultLocation();
    void schemaEnforcesItsInvariants_data();
    void schemaEnforcesItsInvariants();
    void failedCreationLeavesNoTable();

private:
    // Files are placed in the temporary folder, which goes with the test object, so no test has to
    // delete what it made.
    QString File(const QString &name) const { return dir.filePath(name); }
    QStringList LinesOf(const QString &kind, const QString &table) const;

    QTemporaryDir dir;
    // Path of the shared database. Tests only read it; one that has to write copies it first.
    QString fresh;
    // The dump of the shared database, one fact a line, such as
    // "column|Info|0|InfoID|INTEGER|1|1|1" or "tables|12".
    QStringList schema;
};

void TestSchema::initTestCase()
{
    QVERIFY(dir.isValid());
    fresh = File("fresh.db");
    auto database = OpenDatabase(fresh);
    QVERIFY(database->IsOpen());
    const TNVXSQLResult r = CreateOrUpgradeSchema(*database);
    QVERIFY2(r.IsOk(), qPrintable(r.ErrorText() + " / " + r.Query()));
    // The connection is given up before the file is read from outside, so the dump shows what
    // reached the file and not what only this connection could see.
    database.reset();
    schema = SchemaOf(fresh).split('\n');
    // A failed dump arrives as text and not as a status. Without this check the later tests would
    // compare an error message with the expected columns. Splitting gives at least one element
    // even for empty text, so first() is valid here.
    QVERIFY2(!schema.first().startsWith("sqlite3 failed"), qPrintable(schema.first()));
}

// Returns what follows the kind and table in the matching lines, in the order of the dump, so
// comparing the lists also checks the order of the columns. For "column" and "Info", the line
// "column|Info|0|InfoID|INTEGER|1|1|1" gives "0|InfoID|INTEGER|1|1|1". A table not in the dump
// gives an empty list.
QStringList TestSchema::LinesOf(const QString &kind, const QString &table) const
{
    QStringList lines;
    // The closing bar makes the whole table name count; without it a name would also match any
    // longer name that begins with it.
    const QString prefix = kind + "|" + table + "|";
    for (const QString &line : schema) {
        if (line.startsWith(prefix)) {
            lines << line.mid(prefix.size());
        }
    }
    return lines;
}

// The tag of each row is the table's name, which the test uses to find its lines, so it must be
// spelled as in the schema.
void TestSchema::newDatabaseHasTheTable_data()
{
    // Columns: position|name|type|not null|default|primary-key position.
    // Indexes: name (created ones only)|unique|origin|columns.
    // Keys: column|table|column|on delete|on update.
    QTest::addColumn<QStringList>("columns");
    // The origin is SQLite's own: c for CREATE INDEX, u for a UNIQUE constraint, pk for a primary
    // key. SQLite names the last two kinds itself, so their name is left empty here.
    QTest::addColumn<QStringList>("indexes");
    QTest::addColumn<QStringList>("keys");

    // Read "4|State|INTEGER|0|0|0" as the fifth column, nullable, with default 0 and outside the
    // primary key. In "1|serial|VARCHAR(10)|1||0" the column is not null and the empty field means
    // no default.
    QTest::newRow("Devices")
        << QStringList{"0|DevicesID|INTEGER|1||1",  "1|serial|VARCHAR(10)|1||0",
                       "2|connected|BOOLEAN|1||0",  "3|lastUpdated|DATETIME|0||0",
                       "4|State|INTEGER|0|0|0",     "5|Status|TEXT|0||0",
                       "6|Diagnostics|TEXT|0||0",   "7|Network|TEXT|0||0",
                       "8|lastLogRecord|TEXT|0||0", "9|UpdateState|TEXT|0||0"}
        << QStringList{"|1|u|serial"} << QStringList{};
    // DeviceName is added by an upgrade step, where SQLite cannot make it unique.
    QTest::newRow("DeviceConfigs")
        << QStringList{"0|DevicesID|INTEGER|1||1", "1|LocationID|INTEGER|0||2",
                       "2|DeviceName|VARCHAR(100)|0||0", "3|HostName|VARCHAR(100)|0||0",
                       "4|Disabled|BOOLEAN|0|0|0"}
        << QStringList{"|1|u|DevicesID", "|1|pk|DevicesID,LocationID"}
        << QStringList{"DevicesID|Devices|DevicesID|CASCADE|CASCADE",
                       "LocationID|Location|LocationID|RESTRICT|RESTRICT"};
    // An email or notification configuration cannot be deleted while a location refers to it, but
    // a user list can, and leaves NULL behind. The default of Timezone keeps its quotes because
    // SQLite reports a default as SQL text.
    QTest::newRow("Location")
        << QStringList{"0|LocationID|INTEGER|1||1",
                       "1|name|VARCHAR(100)|0||0",
                       "2|EmailConfigID|INTEGER|0||0",
                       "3|Timezone|VARCHAR(100)|0|'Australia/Sydney'|0",
                       "4|NotificationConfigID|INTEGER|0||0",
                       "5|DefaultConfig|BOOLEAN|0||0",
                       "6|UserListsID|INTEGER|0||0"}
        << QStringList{}
        << QStringList{"EmailConfigID|EmailConfig|EmailConfigID|RESTRICT|RESTRICT",
                       "NotificationConfigID|NotificationConfig|NotificationConfigID|RESTRICT|"
                       "RESTRICT",
                       "UserListsID|UserLists|UserListsID|SET NULL|SET NULL"};
    // No index is listed for the key: a lone INTEGER PRIMARY KEY is the row id itself in SQLite
    // and needs none.
    QTest::newRow("EmailConfig") << QStringList{"0|EmailConfigID|INTEGER|1||1",
                                                "1|fromAddress|VARCHAR(256)|0||0",
                                                "2|toAddresses|TEXT|0||0",
                                                "3|SMSAddress|TEXT|0||0",
                                                "4|subject|TEXT|0||0",
                                                "5|message|TEXT|0||0",
                                                "6|resultLimit|VARCHAR(50)|1|'0.05'|0",
                                                "7|Name|VARCHAR(100)|0||0"}
                                 << QStringList{} << QStringList{};
    QTest::newRow("NotificationConfig") << QStringList{"0|NotificationConfigID|INTEGER|1||1",
                                                       "1|name|VARCHAR(100)|0||0",
                                                       "2|url|VARCHAR(2048)|0||0",
                                                       "3|method|VARCHAR(100)|0||0",
                                                       "4|headers|TEXT|0||0",
                                                       "5|message|TEXT|0||0",
                                                       "6|resultLimit|VARCHAR(50)|1|'0.05'|0",
                                                       "7|alwaysSend|BOOLEAN|1|0|0"}
                                        << QStringList{"|1|u|name"} << QStringList{};
    QTest::newRow("UserLists") << QStringList{"0|UserListsID|INTEGER|1||1",
                                              "1|Name|VARCHAR(100)|1||0",
                                              "2|LastUpdated|DATETIME|0||0",
                                              "3|Modified|BOOLEAN|1|0|0", "4|Version|INTEGER|1|0|0"}
                               << QStringList{"|1|u|Name"} << QStringList{};
    QTest::newRow("Users") << QStringList{"0|UsersID|INTEGER|1||1",
                                          "1|FirstName|VARCHAR(50)|1||0",
                                          "2|LastName|VARCHAR(50)|0||0",
                                          "3|ID|VARCHAR(20)|1||0",
                                          "4|Operator|BOOLEAN|1|0|0",
                                          "5|AllLists|BOOLEAN|1|0|0"}
                           << QStringList{"|1|u|ID"} << QStringList{};
    // The key spans both columns, at positions 1 and 2, so a user is in a list at most once, and
    // SQLite keeps an index for it. Deleting either the list or the user removes the membership.
    QTest::newRow("UserListMap") << QStringList{"0|UserListsID|INTEGER|1||1",
                                                "1|UsersID|INTEGER|1||2"}
                                 << QStringList{"|1|pk|UserListsID,UsersID"}
                                 << QStringList{"UserListsID|UserLists|UserListsID|CASCADE|CASCADE",
                                                "UsersID|Users|UsersID|CASCADE|CASCADE"};
    // The offset default is Sydney's in January, summer time included.
    QTest::newRow("DeviceLogs") << QStringList{"0|DeviceLogsID|INTEGER|1||1",
                                               "1|DevicesID|INTEGER|1||0",
                                               "2|recordNo|INTEGER|1|-1|0",
                                               "3|date|DATE|1||0",
                                               "4|time|TIME|1||0",
                                               "5|serial|VARCHAR(10)|1||0",
                                               "6|type|VARCHAR(100)|1||0",
                                               "7|outcome|VARCHAR(100)|0||0",
                                               "8|result|VARCHAR(100)|0||0",
                                               "9|firstName|VARCHAR(600)|0||0",
                                               "10|lastName|VARCHAR(100)|0||0",
                                               "11|imageName1|VARCHAR(100)|0||0",
                                               "12|imageName2|VARCHAR(100)|0||0",
                                               "13|imageName3|VARCHAR(100)|0||0",
                                               "14|offsetFromUTC|INTEGER|1|39600|0"}
                                << QStringList{"DeviceLogs_DateTime_Index|0|c|date,time",
                                               "DeviceLogs_Serial_Index|0|c|serial"}
                                << QStringList{"DevicesID|Devices|DevicesID|CASCADE|CASCADE"};
    // Images refer to the log and not to the device, so deleting a device reaches them through two
    // cascades, by way of DeviceLogs.
    QTest::newRow("DeviceImages") << QStringList{"0|DeviceImagesID|INTEGER|1||1",
                                                 "1|DeviceLogsID|INTEGER|1||0",
                                                 "2|imageNo|INTEGER|1||0",
                                                 "3|filename|VARCHAR(100)|0||0", "4|data|BLOB|0||0"}
                                  << QStringList{}
                                  << QStringList{"DeviceLogsID|DeviceLogs|DeviceLogsID|CASCADE|"
                                                 "CASCADE"};
    // The serial is plain text without a foreign key, so an event can name a device that has no
    // row, or none at all.
    QTest::newRow("EventLog") << QStringList{"0|EventLogID|INTEGER|1||1",
                                             "1|timeStamp|DATETIME|1||0",
                                             "2|serial|VARCHAR(10)|0||0", "3|event|TEXT|0||0",
                                             "4|type|VARCHAR(20)|0||0"}
                              << QStringList{"EventLog_TimeStamp_Index|0|c|timeStamp"}
                              << QStringList{};
    // The default of dbVersion is 1 although a finished database holds 15; the version comes from
    // the stored row, not from this default.
    QTest::newRow("Info") << QStringList{"0|InfoID|INTEGER|1|1|1",
                                         "1|dbVersion|INTEGER|1|1|0",
                                         "2|heartbeat|DATETIME|1||0",
                                         "3|errorMessage|TEXT|0||0",
                                         "4|restrictUtility|BOOLEAN|0|0|0",
                                         "5|dbSoftwareMinimum|INTEGER|1|5|0",
                                         "6|ServerState|VARCHAR(100)|0||0"}
                          << QStringList{} << QStringList{};
}

void TestSchema::newDatabaseHasTheTable()
{
    QFETCH(QStringList, columns);
    QFETCH(QStringList, indexes);
    QFETCH(QStringList, keys);
    const QString table = QTest::currentDataTag();
    // QCOMPARE leaves the test at the first difference, so wrong columns are reported before
    // indexes and keys.
    QCOMPARE(LinesOf("column", table), columns);
    QCOMPARE(LinesOf("index", table), indexes);
    QCOMPARE(LinesOf("key", table), keys);
}

void TestSchema::newDatabaseHasOnlyTheTwelveTables()
{
    // The count equals the number of rows in the table test, so a table added to the schema
    // without a row there fails here.
    QVERIFY(schema.contains("tables|12"));
    // Tables that older versions had and later steps replace or drop. Devices still has columns
    // called Status and Diagnostics, but sqlite_master lists no columns, so they do not disturb
    // the query.
    QCOMPARE(Sqlite3(fresh, "SELECT name FROM sqlite_master WHERE name IN ('Status', "
                            "'Diagnostics', 'LocationConfigs', 'DeviceLocations');"),
             QString());
}

void TestSchema::newDatabaseHoldsInfoRowAndDefaultLocation()
{
    // The heartbeat is compared to the second, which holds only while the test database runs on a
    // fixed time. Its +11:00 is the same offset as the 39600 seconds (11 x 3600) that DeviceLogs
    // has as its default.
    QCOMPARE(Sqlite3(fresh, "SELECT InfoID, dbVersion, dbSoftwareMinimum, restrictUtility, "
                            "heartbeat FROM Info;"),
             QString("1|15|5|0|2024-01-15T10:30:00+11:00"));
    // IS NULL prints 1 for true, so the last three ones mean that the default location refers to
    // no configuration and no user list.
    QCOMPARE(Sqlite3(fresh, "SELECT name, Timezone, DefaultConfig, EmailConfigID IS NULL, "
                            "NotificationConfigID IS NULL, UserListsID IS NULL FROM Location;"),
             QString("Default Location|Australia/Sydney|1|1|1|1"));
    // Counts cannot be negative, so a sum of 0 proves each of the five tables empty.
    QCOMPARE(Sqlite3(fresh, "SELECT (SELECT count(*) FROM Devices) + (SELECT count(*) FROM "
                            "DeviceConfigs) + (SELECT count(*) FROM DeviceLogs) + (SELECT "
                            "count(*) FROM EmailConfig) + (SELECT count(*) FROM Users);"),
             QString("0"));
}

void TestSchema::schemaEnforcesItsInvariants_data()
{
    // The statements run on a copy of the new database. The check is a query whose output is then
    // judged; when it is empty, the output of the statements themselves is judged, which is how a
    // refusal is tested.
    QTest::addColumn<QString>("statements");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");

    // The id 2 does not collide with the existing row 1, and the required columns are given or
    // have defaults, so the refusal comes from a rule that the column list does not show.
    QTest::newRow("second Info row refused")
        << "INSERT INTO Info (InfoID, dbVersion, heartbeat) VALUES (2, 15, 'x');"
        << ""
        << "sqlite3 failed";
    // The join needs no condition: a new database has no devices or logs, so one of each gives a
    // single row.
    QTest::newRow("defaults fill omitted columns")
        << "INSERT INTO Devices (serial, connected) VALUES ('12345678', 1);"
           "INSERT INTO DeviceLogs (DevicesID, date, time, serial, type) "
           "VALUES (1, '2024-01-01', '10:00:00', '12345678', 'TEST');"
           "INSERT INTO Location (name) VALUES ('Site');"
        << "SELECT d.State, l.recordNo, (SELECT Timezone FROM Location WHERE name = 'Site') "
           "FROM Devices d, DeviceLogs l;"
        << "0|-1|Australia/Sydney";
    QTest::newRow("kiosk delete cascades to logs and photos")
        << "PRAGMA foreign_keys = ON;"
           "INSERT INTO Devices (serial, connected) VALUES ('12345678', 1);"
           "INSERT INTO DeviceConfigs (DevicesID, LocationID) VALUES (1, 1);"
           "INSERT INTO DeviceLogs (DevicesID, date, time, serial, type) "
           "VALUES (1, '2024-01-01', '10:00:00', '12345678', 'TEST');"
           "INSERT INTO DeviceImages (DeviceLogsID, imageNo, data) VALUES (1, 0, x'FF');"
           "DELETE FROM Devices;"
        << "SELECT (SELECT count(*) FROM DeviceConfigs), (SELECT count(*) FROM DeviceLogs), "
           "(SELECT count(*) FROM DeviceImages);"
        << "0|0|0";
    // The DeviceConfigs row holds the default location through a RESTRICT key, so the delete
    // fails.
    QTest::newRow("referred location cannot be deleted")
        << "PRAGMA foreign_keys = ON;"
           "INSERT INTO Devices (serial, connected) VALUES ('12345678', 1);"
           "INSERT INTO DeviceConfigs (DevicesID, LocationID) VALUES (1, 1);"
           "DELETE FROM Location;"
        << ""
        << "sqlite3 failed";
    // Two different effects of one delete: the membership row goes by cascade, giving 0, while the
    // only location stays with its reference set to NULL, giving 1.
    QTest::newRow("deleting a user list clears it from its locations")
        << "PRAGMA foreign_keys = ON;"
           "INSERT INTO UserLists (Name) VALUES ('Night shift');"
           "INSERT INTO Users (FirstName, ID) VALUES ('Ann', '1234');"
           "INSERT INTO UserListMap VALUES (1, 1);"
           "UPDATE Location SET UserListsID = 1;"
           "DELETE FROM UserLists;"
        << "SELECT (SELECT count(*) FROM UserListMap), (SELECT count(*) FROM Location WHERE "
           "UserListsID IS NULL);"
        << "0|1";
}

void TestSchema::schemaEnforcesItsInvariants()
{
    QFETCH(QString, statements);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    // Each row gets a file named after its tag. QFile::copy does not overwrite, so two rows with
    // the same tag would fail at the copy.
    const QString file = File(QString("invariant-%1.db").arg(QTest::currentDataTag()));
    QVERIFY(QFile::copy(fresh, file));
    const QString changed = Sqlite3(file, statements);
    const QString outcome = check.isEmpty() ? changed : Sqlite3(file, check);
    // Only the beginning is compared, because a failure's text goes on after "sqlite3 failed" with
    // details that the test does not fix.
    QVERIFY2(outcome.startsWith(expected), qPrintable(outcome));
}

void TestSchema::failedCreationLeavesNoTable()
{
    // A file that already holds a table of the first schema, but no Info row.
    const QString file = File("occupied.db");
    // The table has a column of no use to the program; only its name matters, as it collides with
    // one that the creation makes.
    QCOMPARE(Sqlite3(file, "CREATE TABLE EventLog (x);"), QString());
    auto database = OpenDatabase(file);
    const TNVXSQLResult r = CreateOrUpgradeSchema(*database);
    QVERIFY(!r.IsOk());
    QVERIFY2(r.ErrorText().contains("already exists"), qPrintable(r.ErrorText()));
    QVERIFY(r.Query().startsWith("CREATE TABLE EventLog"));
    database.reset();
    // group_concat puts every name on one line, so a table or index left over from the failed
    // creation would show beside EventLog. The creation is therefore undone as a whole, and the
    // table that was there before survives.
    QCOMPARE(Sqlite3(file, "SELECT group_concat(name) FROM sqlite_master;"), QString("EventLog"));
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"

/*
 * Pins the table definitions down by value. Definitions() maps a short name to the accessor of a
 * definition, Describe() flattens that definition into text lines, and one test compares those
 * lines with hand-written lists. Other tests execute the generated CREATE statement on a real
 * SQLite file, compare one statement character by character, and check that an accessor returns
 * the same object on every thread. Data rows carry only names, so a name used in a row must be a
 * key of the map.
 */
#include "database/tabledefinitions.h"
#include "sql/TNVXSQLite.h"
#include "tests/support/patience.h"
#include "tests/support/sqlfixture.h"

#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace Kestrova::Database;

namespace {

using Accessor = const TNVXSQLTable &(*)();

// Every definition by a short name, so that data rows can name them.
const QMap<QString, Accessor> &Definitions()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. QMap sorts by key, which is also the order in which the tests that loop over it
    // visit the definitions.
    static const QMap<QString, Accessor> map = {
        {"Devices base", &DevicesBaseTable},
        {"Devices", &DevicesTable},
        {"DeviceConfigs base", &DeviceConfigsBaseTable},
        {"DeviceConfigs", &DeviceConfigsTable},
        {"Location base", &LocationBaseTable},
        {"Location", &LocationTable},
        {"UserLists", &UserListsTable},
        {"EmailConfig base", &EmailConfigBaseTable},
        {"EmailConfig", &EmailConfigTable},
        {"NotificationConfig", &NotificationConfigTable},
    };
    return map;
}

// One line per column (position name type size flags [default]), then the primary key and the
// foreign keys (column>table.column on-delete/on-update); anything unusable is marked.
QStringList Describe(const TNVXSQLTable &table)
{
    // The table name is the first line, so two forms with equal columns but different table names
    // still differ.
    QStringList lines{table.Name()};
    int position = 0;
    for (const TNVXSQLColumn &c : table.Columns()) {
        // Each arg() fills the lowest-numbered marker left, so the order of the calls has to
        // follow the numbering. Type, size and flags print as plain numbers: serial, second in
        // Devices, gives "1 serial 5 10 3 []". The constraint follows the bracket with no space
        // and shows only when it isn't empty.
        lines << QString("%1 %2 %3 %4 %5 [%6]%7%8")
                     .arg(position++)
                     .arg(c.Name())
                     .arg(c.Type())
                     .arg(c.Size())
                     .arg(c.Flags())
                     .arg(c.DefaultValue(), c.Constraint())
                     .arg(c.IsValid() ? "" : " INVALID");
    }
    lines << "pk " + table.PrimaryKey().join(",");
    // The two actions print as numbers too, so the cascade from DeviceConfigs to Devices reads "fk
    // DevicesID>Devices.DevicesID 3/3". Keys keep the order of the definition, which makes that
    // order part of the expected text.
    for (const TNVXSQLForeignKey &k : table.ForeignKeys()) {
        lines << QString("fk %1>%2.%3 %4/%5%6")
                     .arg(k.Column(), k.ReferencedTable(), k.ReferencedColumn())
                     .arg(k.OnDelete())
                     .arg(k.OnUpdate())
                     .arg(k.IsValid() ? "" : " INVALID");
    }
    return lines;
}

} // namespace

// QtTest runs these slots in the order of declaration and calls a slot once for each row that the
// slot of the same name ending in _data adds.
class TestTableDefinitions : public QObject
{
    Q_OBJECT

private slots:
    void definitionHoldsItsColumnsAtFixedPositions_data();
    void definitionHoldsItsColumnsAtFixedPositions();
    void definitionCreatesItsTableOnSqlite_data();
    void definitionCreatesItsTableOnSqlite();
    void firstDevicesFormWritesTheKnownCreateStatement();
    void everyCallerSharesOneDefinition();
};

void TestTableDefinitions::definitionHoldsItsColumnsAtFixedPositions_data()
{
    // The column names and types must match the QFETCH calls in the test; QtTest pairs them by
    // name at run time, not when compiling.
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QStringList>("expected");

    // The primary key line is left out here because the current form puts more columns before it.
    // Flags can be read against the CREATE statement tested below: 5 on DevicesID goes with NOT
    // NULL PRIMARY KEY AUTOINCREMENT, 3 on serial with NOT NULL UNIQUE and 1 on connected with NOT
    // NULL.
    const QStringList devicesBase{"Devices", "0 DevicesID 1 0 5 []", "1 serial 5 10 3 []",
                                  "2 connected 2 0 1 []", "3 lastUpdated 9 0 0 []"};
    // The current forms are listed first: building them must leave their base forms alone.
    QTest::newRow("Devices") << "Devices"
                             << devicesBase
                                    + QStringList{
                                        "4 syncing 2 0 0 [0]",     "5 State 0 0 0 [0]",
                                        "6 Status 4 0 0 []",       "7 Diagnostics 4 0 0 []",
                                        "8 Network 4 0 0 []",      "9 lastLogRecord 4 0 0 []",
                                        "10 UpdateState 4 0 0 []", "pk DevicesID"};
    QTest::newRow("Devices base") << "Devices base" << devicesBase + QStringList{"pk DevicesID"};

    // Both forms share one composite key and the same two references. DevicesID has flags 3 here,
    // not 5 as in Devices, because its value comes from the device and isn't generated.
    const QStringList deviceConfigKeys{"pk DevicesID,LocationID",
                                       "fk DevicesID>Devices.DevicesID 3/3",
                                       "fk LocationID>Location.LocationID 0/0"};
    QTest::newRow("DeviceConfigs")
        << "DeviceConfigs"
        << QStringList{"DeviceConfigs",           "0 DevicesID 1 0 3 []",  "1 LocationID 1 0 0 []",
                       "2 DeviceName 5 100 2 []", "3 HostName 5 100 0 []", "4 Disabled 2 0 0 [0]"}
               + deviceConfigKeys;
    // The name in the first line differs from the short name: this base form describes a table
    // called DeviceLocations.
    QTest::newRow("DeviceConfigs base")
        << "DeviceConfigs base"
        << QStringList{"DeviceLocations", "0 DevicesID 1 0 3 []", "1 LocationID 1 0 0 []"}
               + deviceConfigKeys;

    // The two base columns keep positions 0 and 1 in the current form, so new columns are only
    // appended.
    const QStringList locationBase{"Location", "0 LocationID 1 0 5 []", "1 name 5 100 0 []"};
    // A text default holds its SQL quotes, since it goes into the statement as a literal.
    QTest::newRow("Location") << "Location"
                              << locationBase
                                     + QStringList{"2 EmailConfigID 1 0 0 []",
                                                   "3 Timezone 5 100 0 ['Australia/Sydney']",
                                                   "4 NotificationConfigID 1 0 0 []",
                                                   "5 DefaultConfig 2 0 0 []",
                                                   "6 UserListsID 1 0 0 []",
                                                   "pk LocationID",
                                                   "fk EmailConfigID>EmailConfig.EmailConfigID 0/0",
                                                   "fk NotificationConfigID>NotificationConfig."
                                                   "NotificationConfigID 0/0",
                                                   "fk UserListsID>UserLists.UserListsID 1/1"};
    QTest::newRow("Location base")
        << "Location base" << locationBase + QStringList{"pk LocationID"};

    QTest::newRow("UserLists") << "UserLists"
                               << QStringList{"UserLists",
                                              "0 UserListsID 1 0 5 []",
                                              "1 Name 5 100 3 []",
                                              "2 LastUpdated 9 0 0 []",
                                              "3 Modified 2 0 1 [0]",
                                              "4 Version 1 0 1 [0]",
                                              "pk UserListsID"};

    // Written out in full, not as base plus additions: the base form has fromAddress at position
    // 1, so toAddresses sits at 1 here but at 2 there, and each later shared column is shifted
    // likewise.
    QTest::newRow("EmailConfig") << "EmailConfig"
                                 << QStringList{"EmailConfig",
                                                "0 EmailConfigID 1 0 5 []",
                                                "1 toAddresses 4 0 0 []",
                                                "2 SMSAddress 4 0 0 []",
                                                "3 subject 4 0 0 []",
                                                "4 message 4 0 0 []",
                                                "5 resultLimit 5 50 1 ['0.05']",
                                                "6 Name 5 100 0 []",
                                                "pk EmailConfigID"};
    QTest::newRow("EmailConfig base") << "EmailConfig base"
                                      << QStringList{"EmailConfig",
                                                     "0 EmailConfigID 1 0 5 []",
                                                     "1 fromAddress 5 256 0 []",
                                                     "2 toAddresses 4 0 0 []",
                                                     "3 SMSAddress 4 0 0 []",
                                                     "4 subject 4 0 0 []",
                                                     "5 message 4 0 0 []",
                                                     "6 resultLimit 5 50 1 ['0.05']",
                                                     "pk EmailConfigID"};

    QTest::newRow("NotificationConfig")
        << "NotificationConfig"
        << QStringList{"NotificationConfig",     "0 NotificationConfigID 1 0 5 []",
                       "1 name 5 100 2 []",      "2 url 5 2048 0 []",
                       "3 method 5 100 0 []",    "4 headers 4 0 0 []",
                       "5 message 4 0 0 []",     "6 resultLimit 5 50 1 ['0.05']",
                       "7 alwaysSend 2 0 1 [0]", "pk NotificationConfigID"};
}

void TestTableDefinitions::definitionHoldsItsColumnsAtFixedPositions()
{
    QFETCH(QString, definition);
    QFETCH(QStringList, expected);

    // The last pair of parentheses calls the accessor. A name missing from the map would give a
    // null function pointer, so the row names must match the keys exactly.
    QCOMPARE(Describe(Definitions().value(definition)()), expected);
}

void TestTableDefinitions::definitionCreatesItsTableOnSqlite_data()
{
    QTest::addColumn<QString>("definition");
    // Rows come from the map itself, so a definition added there is created on SQLite without
    // further work here.
    for (const QString &name : Definitions().keys()) {
        QTest::newRow(qPrintable(name)) << name;
    }
}

void TestTableDefinitions::definitionCreatesItsTableOnSqlite()
{
    QFETCH(QString, definition);
    const TNVXSQLTable &table = Definitions().value(definition)();

    // A new directory for each row keeps forms with the same table name, such as both forms of
    // Devices, from meeting in one database.
    QTemporaryDir dir;
    const QString file = dir.filePath("kestrova.db");
    {
        // The inner block ends the life of this object before the file is opened again by path.
        // Tables that a foreign key names needn't exist yet, because SQLite doesn't look for them
        // when it creates a table.
        TNVXSQLite sql(SqliteSettings(file));
        QVERIFY(sql.EnsureOpen().IsOk());
        const TNVXSQLResult created = sql.Execute(sql.CreateTableSql(table));
        QVERIFY2(created.IsOk(), qPrintable(created.ErrorText()));
    }

    QStringList names;
    for (const TNVXSQLColumn &c : table.Columns()) {
        names << c.Name();
    }
    QCOMPARE(Sqlite3(file, "SELECT group_concat(name, ',') FROM pragma_table_info('" + table.Name()
                               + "');"),
             names.join(','));
}

void TestTableDefinitions::firstDevicesFormWritesTheKnownCreateStatement()
{
    // Default settings are enough, as the connection is never opened: CreateTableSql only builds
    // text.
    TNVXSQLSettings none;
    TNVXSQLite sql(none);
    // Spacing counts. The runs of blanks are part of the known text, so a harmless change of
    // layout in the generator fails here as well.
    QCOMPARE(sql.CreateTableSql(DevicesBaseTable()),
             QString("CREATE TABLE Devices (DevicesID INTEGER NOT NULL   PRIMARY KEY AUTOINCREMENT "
                     ",serial VARCHAR(10) NOT NULL UNIQUE   ,connected BOOLEAN NOT NULL   "
                     ",lastUpdated DATETIME   );"));
}

void TestTableDefinitions::everyCallerSharesOneDefinition()
{
    for (const Accessor accessor : Definitions()) {
        const TNVXSQLTable *here = &accessor();
        // Starts as null so that a thread which never ran its function can't pass the comparison.
        const TNVXSQLTable *there = nullptr;
        std::unique_ptr<QThread> thread(QThread::create([&] { there = &accessor(); }));
        thread->start();
        // The result is read only after wait() has succeeded; until then the other thread may
        // still be writing to it.
        QVERIFY(thread->wait(KestrovaTest::Patient(10000)));
        QCOMPARE(there, here);
        QCOMPARE(&accessor(), here);
    }
}

// No GUI application is needed, so the tests run without a display. The moc include below is
// required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestTableDefinitions)
#include "tst_tabledefinitions.moc"

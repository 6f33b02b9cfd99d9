/*
 * Exercises reading and writing rows through the table objects, on a new SQLite file for each
 * test. init() opens the database and creates the schema, Run() prepares rows with plain SQL, and
 * a probe object then saves, loads or changes them. Results of writes are mostly read back with
 * Sqlite3(), which gets the file path and not the open connection, so they must really have been
 * committed. The cases cover generated and given keys, rollback, type conversion, invalid rows,
 * refused column names and JSON columns.
 */
#include "tablefixture.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <memory>

using namespace Kestrova::Database;

// Members live across all tests of the run, but init() and cleanup() replace their contents around
// each test function and each data row, so no test sees rows left by another.
class TestTableRows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void saveInsertsOrUpdatesByKey_data();
    void saveInsertsOrUpdatesByKey();
    void failedSaveIsRolledBackAndReported();
    void getAllReadsValidRecordsInNameOrder();
    void getByIdFillsTheRecordOfThatKey();
    void fromRecordMapConvertsByColumnType_data();
    void fromRecordMapConvertsByColumnType();
    void idNameListsSkipRowsWithoutKeyOrName();
    void columnValueReadsAndWritesOneColumnOfMatchingRows();
    void singleColumnOperationRefusesUnknownColumn_data();
    void singleColumnOperationRefusesUnknownColumn();
    void jsonColumnRoundTripsNonAsciiTextAsUtf8();
    void jsonColumnReplacesObjectOnlyWhenItHoldsOne_data();
    void jsonColumnReplacesObjectOnlyWhenItHoldsOne();

private:
    // Runs statements that must succeed on the test's database.
    bool Run(const QStringList &statements);

    // Declared before sql so that the connection, destroyed in reverse order, goes before the
    // directory that holds its file.
    std::unique_ptr<QTemporaryDir> dir;
    QString file;
    std::unique_ptr<TNVXSQLite> sql;
};

// A failed check in here makes QtTest skip the test function itself, so the tests may take an open
// database with all current tables for granted.
void TestTableRows::init()
{
    dir = std::make_unique<QTemporaryDir>();
    file = dir->filePath("kestrova.db");
    sql = std::make_unique<TNVXSQLite>(SqliteSettings(file));
    QVERIFY(sql->EnsureOpen().IsOk());
    QVERIFY(CreateCurrentSchema(*sql));
}

void TestTableRows::cleanup()
{
    // The connection has to go first: the directory deletes the database file, which some
    // platforms refuse while it is open.
    sql.reset();
    dir.reset();
}

// Stops at the first statement that fails, leaving the earlier ones in effect, and logs it with
// its error. It returns a bool for the caller to check with QVERIFY, because that macro returns
// from the function it stands in and would end only this helper, not the test.
bool TestTableRows::Run(const QStringList &statements)
{
    for (const QString &statement : statements) {
        const TNVXSQLResult result = sql->Execute(statement);
        if (!result.IsOk()) {
            qWarning("%s: %s", qPrintable(statement), qPrintable(result.ErrorText()));
            return false;
        }
    }
    return true;
}

void TestTableRows::saveInsertsOrUpdatesByKey_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<qlonglong>("key");
    QTest::addColumn<QVariantList>("fields");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");

    // Both values show the same clock time, but the second lies 36000 seconds, or ten hours, ahead
    // of UTC. The stored text must keep that difference: it ends in "Z" for one and in "+10:00"
    // for the other.
    const QDateTime utc(QDate(2019, 3, 7), QTime(14, 5, 9), Qt::UTC);
    const QDateTime offset(QDate(2019, 3, 7), QTime(14, 5, 9), Qt::OffsetFromUTC, 36000);
    // quote() makes a NULL visible as NULL and puts real text in quotes, so an empty string and a
    // missing value can't be confused.
    const QString lists = "SELECT UserListsID, Name, quote(LastUpdated), Modified, Version "
                          "FROM UserLists ORDER BY UserListsID";
    const QString oldList = "INSERT INTO UserLists (UserListsID, Name, Modified, Version) "
                            "VALUES (5, 'Old', 1, 3)";

    // Key -1 marks a record that has not been stored. The table is empty, so the first generated
    // key is 1.
    QTest::newRow("unstored record gets a generated key")
        << "UserLists" << QStringList() << -1LL << QVariantList{"Night shift", utc, true, 7}
        << lists << "1|Night shift|'2019-03-07T14:05:09Z'|1|7";
    // Row 5 exists, so the save changes that row and adds no second one.
    QTest::newRow("stored key is updated in place")
        << "UserLists" << QStringList{oldList} << 5LL << QVariantList{"New", offset, false, 4}
        << lists << "5|New|'2019-03-07T14:05:09+10:00'|0|4";
    // No row has key 9, so the save inserts, but it ignores the 9: SQLite generates 6, one above
    // the largest key 5. The invalid date is stored as NULL, and the null value for Modified, a
    // column that is NOT NULL, ends up as 0. Row 5 must stay as it was.
    QTest::newRow("unknown key is inserted under a generated key")
        << "UserLists" << QStringList{oldList} << 9LL
        << QVariantList{"Other", QDateTime(), QVariant(), 0} << lists
        << "5|Old|NULL|1|3\n6|Other|NULL|0|0";

    const QString configs = "SELECT DevicesID, quote(LocationID), DeviceName, quote(HostName), "
                            "Disabled FROM DeviceConfigs";
    // DeviceConfigs refers to Devices, so the device must exist before its config can be saved.
    const QString device = "INSERT INTO Devices (DevicesID, serial, connected) "
                           "VALUES (42, '12345678', 1)";
    // Unlike in UserLists, key 42 is written as given, because this table doesn't generate its
    // keys. The empty host name is stored as NULL, just like the null location.
    QTest::newRow("given key is written on insert")
        << "DeviceConfigs" << QStringList{device} << 42LL
        << QVariantList{QVariant(), "Front door", "", false} << configs
        << "42|NULL|Front door|NULL|0";
    // Location 3 is inserted because the update sets a reference to it. The old config starts
    // without a location, so the change from NULL to 3 shows too.
    QTest::newRow("given key is updated in place")
        << "DeviceConfigs"
        << QStringList{device, "INSERT INTO Location (LocationID, name) VALUES (3, 'Depot')",
                       "INSERT INTO DeviceConfigs (DevicesID, DeviceName, HostName, Disabled) "
                       "VALUES (42, 'Old', 'old-host', 0)"}
        << 42LL << QVariantList{3, "Front door", "kiosk-42.local", true} << configs
        << "42|3|Front door|'kiosk-42.local'|1";
}

void TestTableRows::saveInsertsOrUpdatesByKey()
{
    QFETCH(QString, table);
    QFETCH(QStringList, existing);
    QFETCH(qlonglong, key);
    QFETCH(QVariantList, fields);
    QFETCH(QString, check);
    QFETCH(QString, expected);

    QVERIFY(Run(existing));
    TNVXSQLResult saved;
    // Each probe has its own Record type, so the same steps appear once per table.
    if (table == "UserLists") {
        TUserListsProbe::Record record;
        record.key = key;
        for (int i = 0; i < fields.size(); ++i) {
            // Fields are numbered from 1 because the key, column 0, is held apart in record.key.
            // The first value of a data row therefore goes to field 1, the name.
            record.fields[i + 1] = fields[i];
        }
        saved = TUserListsProbe(*sql).Save(record);
    } else {
        TDeviceConfigsProbe::Record record;
        record.key = key;
        for (int i = 0; i < fields.size(); ++i) {
            record.fields[i + 1] = fields[i];
        }
        saved = TDeviceConfigsProbe(*sql).Save(record);
    }
    QVERIFY2(saved.IsOk(), qPrintable(saved.ErrorText()));
    QCOMPARE(Sqlite3(file, check), expected);
}

void TestTableRows::failedSaveIsRolledBackAndReported()
{
    QVERIFY(Run({"INSERT INTO Devices (DevicesID, serial, connected) VALUES (1, '11111111', 0)"}));
    TDevicesProbe devices(*sql);

    // A second unstored record with the same serial: the unique serial refuses the insert.
    TDevicesProbe::Record twin;
    // The key keeps its initial -1, so this is an insert and not an update of row 1. Field 3 is
    // left out on purpose: lastUpdated may be NULL.
    twin.fields = {{1, "11111111"}, {2, true}, {4, 1}};
    const TNVXSQLResult refused = devices.Save(twin);
    QVERIFY(!refused.IsOk());
    // SQLite words this error "UNIQUE constraint failed", so finding the word shows that its own
    // message reaches the caller.
    QVERIFY2(refused.ErrorText().contains("UNIQUE"), qPrintable(refused.ErrorText()));
    QCOMPARE(Sqlite3(file, "SELECT DevicesID, serial, connected FROM Devices"),
             QString("1|11111111|0"));

    // The failed save ended its transaction: the next one runs and commits.
    TDevicesProbe::Record other = twin;
    // Only the serial differs from the refused record, so nothing else can explain why this save
    // succeeds.
    other.fields[1] = "22222222";
    const TNVXSQLResult saved = devices.Save(other);
    QVERIFY2(saved.IsOk(), qPrintable(saved.ErrorText()));
    QCOMPARE(Sqlite3(file, "SELECT serial FROM Devices ORDER BY DevicesID"),
             QString("11111111\n22222222"));
}

void TestTableRows::getAllReadsValidRecordsInNameOrder()
{
    // Row 2 has an empty name and so isn't a valid record. Row 3 stores the text 'true' in a
    // boolean column, which SQLite accepts because it doesn't enforce column types.
    QVERIFY(Run({"INSERT INTO UserLists (UserListsID, Name, LastUpdated, Modified, Version) "
                 "VALUES (1, 'Night', '2019-03-07T14:05:09Z', 1, 2), (2, '', NULL, 0, 0), "
                 "(3, 'Day', NULL, 'true', 5)"}));

    const QList<TUserListsProbe::Record> records = TUserListsProbe(*sql).GetAll();
    // Two of the three rows remain, and Day comes before Night although its key is larger.
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].key, 3LL);
    QCOMPARE(records[0].fields.value(1).toString(), QString("Day"));
    QVERIFY(!records[0].fields.value(2).toDateTime().isValid());
    // The text 'true' reads as false, since only a number counts for a boolean column; the 1 in
    // the other row reads as true.
    QCOMPARE(records[0].fields.value(3), QVariant(false));
    QCOMPARE(records[1].key, 1LL);
    QCOMPARE(records[1].fields.value(2).toDateTime(),
             QDateTime(QDate(2019, 3, 7), QTime(14, 5, 9), Qt::UTC));
    QCOMPARE(records[1].fields.value(3), QVariant(true));
    QCOMPARE(records[1].fields.value(4), QVariant(2LL));

    // Dropping the table makes the query fail. GetAll() then returns an empty list, the same
    // answer as for an empty table, so the list alone doesn't tell a caller which it was.
    QVERIFY(Run({"DROP TABLE UserLists"}));
    QVERIFY(TUserListsProbe(*sql).GetAll().isEmpty());
}

void TestTableRows::getByIdFillsTheRecordOfThatKey()
{
    // Key 0 is used on purpose: it is a real key, and only -1 stands for an unstored record. Row 7
    // has no name.
    QVERIFY(Run({"INSERT INTO Location (LocationID, name) VALUES (0, 'Depot'), (7, NULL)"}));
    TLocationProbe locations(*sql);

    TLocationProbe::Record record;
    QVERIFY(locations.GetById(record, 0));
    QCOMPARE(record.key, 0LL);
    QCOMPARE(record.fields.value(1).toString(), QString("Depot"));
    // The insert left the time zone out, so SQLite filled in the default of the column, here
    // without the quotes that the definition holds.
    QCOMPARE(record.fields.value(3).toString(), QString("Australia/Sydney"));

    TLocationProbe::Record untouched;
    // One key can't exist and the other isn't there. In both cases the record must keep its
    // initial state, key -1 and no fields.
    QVERIFY(!locations.GetById(untouched, -1));
    QVERIFY(!locations.GetById(untouched, 8));
    QCOMPARE(untouched.key, -1LL);
    QVERIFY(untouched.fields.isEmpty());

    // A row whose record is not valid still fills the record.
    TLocationProbe::Record unnamed;
    // So false has two meanings: no row, with the record untouched, or an invalid row, with the
    // record filled. The key tells them apart.
    QVERIFY(!locations.GetById(unnamed, 7));
    QCOMPARE(unnamed.key, 7LL);
}

void TestTableRows::fromRecordMapConvertsByColumnType_data()
{
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<QVariantList>("expected");
    QTest::addColumn<bool>("valid");

    // NotificationConfig: key, name, url, method, headers, message, resultLimit (default
    // '0.05' with its quotes), alwaysSend (default 0). A record starts with "kept" everywhere.
    QTest::newRow("full row") << QStringList{"notificationconfigid=4",
                                             "name=Alarm",
                                             "url=https://x",
                                             "method=PUT",
                                             "headers=",
                                             "message=m",
                                             "resultlimit=0.08",
                                             "alwayssend=1"}
                              << QVariantList{4LL, "Alarm", "https://x", "PUT",
                                              "",  "m",     "0.08",      true}
                              << true;
    // The fields a to f belong to no column, but they bring the row to eight entries, so all eight
    // columns are converted. Those not found by name take their defaults, and "'0.05'" keeps the
    // quotes from the definition. The key "x" is no number and becomes 0.
    QTest::newRow("missing fields take the column defaults")
        << QStringList{"notificationconfigid=x", "name=Alarm", "a=", "b=", "c=", "d=", "e=", "f="}
        << QVariantList{0LL, "Alarm", "", "", "", "", "'0.05'", false} << true;
    // Fields that are present but empty stay empty and don't take the default. The empty name
    // makes the record invalid, which is why the last value is false.
    QTest::newRow("a number only counts as true")
        << QStringList{"notificationconfigid=",
                       "name=",
                       "url=",
                       "method=",
                       "headers=",
                       "message=",
                       "resultlimit=",
                       "alwayssend=true"}
        << QVariantList{0LL, "", "", "", "", "", "", false} << false;
    // Two entries mean that only the first two columns, key and name, are filled. They are looked
    // up by name, so their reversed order in the row doesn't matter.
    QTest::newRow("short row fills only its first columns")
        << QStringList{"name=Alarm", "notificationconfigid=3"}
        << QVariantList{3LL, "Alarm", "kept", "kept", "kept", "kept", "kept", "kept"} << true;
    // The key keeps its initial -1, and the result is still valid because the name already in the
    // record, "kept", isn't empty.
    QTest::newRow("empty row fills nothing")
        << QStringList()
        << QVariantList{-1LL, "kept", "kept", "kept", "kept", "kept", "kept", "kept"} << true;
}

void TestTableRows::fromRecordMapConvertsByColumnType()
{
    QFETCH(QStringList, row);
    QFETCH(QVariantList, expected);
    QFETCH(bool, valid);

    TNVXSQLBase::TRecordMap map;
    for (const QString &field : row) {
        // Splits at the first '=' only, so a value may contain more of them. "headers=" gives an
        // entry with an empty value, which differs from having no entry.
        TNVXSQLBase::SetMapValue(map, field.section('=', 0, 0), field.section('=', 1));
    }
    TNotificationConfigProbe::Record record;
    // Filling every field beforehand shows which ones the conversion leaves alone; a field that it
    // wrongly cleared would no longer read "kept".
    for (int i = 1; i < 8; ++i) {
        record.fields[i] = "kept";
    }
    QCOMPARE(TNotificationConfigProbe(*sql).FromRecordMap(map, record), valid);
    // The key goes in first so that positions match the column numbers of the definition.
    QVariantList actual{record.key};
    for (int i = 1; i < 8; ++i) {
        actual << record.fields.value(i);
    }
    QCOMPARE(actual, expected);
}

void TestTableRows::idNameListsSkipRowsWithoutKeyOrName()
{
    // Foreign keys off: a key that is no number cannot reference a kiosk.
    QVERIFY(sql->SetForeignKeys(false).IsOk());
    // The text 'abc' fits into DevicesID because the primary key spans two columns; a lone INTEGER
    // PRIMARY KEY would reject it. Rows 2 and 3 lack a name and 'abc' is no number, so only 1 and
    // 5 may appear.
    QVERIFY(Run({"INSERT INTO DeviceConfigs (DevicesID, DeviceName) VALUES (1, 'Back'), "
                 "(2, ''), (3, NULL), ('abc', 'Bad key'), (5, 'Annex')"}));
    TDeviceConfigsProbe configs(*sql);

    // The list follows the name order of the query, Annex before Back, while the map is sorted by
    // key.
    const QList<QPair<qint64, QString>> expected{{5, "Annex"}, {1, "Back"}};
    QCOMPARE(configs.GetIdNameList(), expected);
    QCOMPARE(configs.GetIdNameMap(), (QMap<qint64, QString>{{1, "Back"}, {5, "Annex"}}));

    // As with GetAll(), a query that fails gives an empty result from both methods.
    QVERIFY(Run({"DROP TABLE DeviceConfigs"}));
    QVERIFY(configs.GetIdNameList().isEmpty());
    QVERIFY(configs.GetIdNameMap().isEmpty());
}

void TestTableRows::columnValueReadsAndWritesOneColumnOfMatchingRows()
{
    QVERIFY(Run({"INSERT INTO Devices (DevicesID, serial, connected) VALUES (1, '11111111', 0), "
                 "(2, '22222222', 0)"}));
    TDevicesProbe devices(*sql);
    const int lastLogRecord = 9;

    // Columns outside the five that rows are read by are reached by their definition index.
    const TNVXSQLResult set
        = devices.SetColumnValue("bookmark", lastLogRecord, "serial", "22222222");
    QVERIFY2(set.IsOk(), qPrintable(set.ErrorText()));
    // Row 1 must still be NULL, which shows that the condition limited the write to the matching
    // row.
    QCOMPARE(Sqlite3(file, "SELECT DevicesID, quote(lastLogRecord) FROM Devices"),
             QString("1|NULL\n2|'bookmark'"));

    QVariant value;
    // The where-column is matched to the definition without regard to case, so "SERIAL" finds
    // serial.
    QVERIFY(devices.GetColumnValue(value, lastLogRecord, "SERIAL", "22222222").IsOk());
    QCOMPARE(value.toString(), QString("bookmark"));

    // No matching row: the read ran but found nothing and leaves the value; the write is ok.
    const TNVXSQLResult missing = devices.GetColumnValue(value, lastLogRecord, "serial", "9");
    QVERIFY(missing.NoError());
    QVERIFY(!missing.Outcome());
    QVERIFY(missing.ErrorText().isEmpty());
    QCOMPARE(value.toString(), QString("bookmark"));
    // A write that changes no row still counts as ok, so a caller who must know whether the row
    // exists has to read it first.
    QVERIFY(devices.SetColumnValue("other", lastLogRecord, "serial", "9").IsOk());

    // A read past the definition answers the key column.
    QVERIFY(devices.GetColumnValue(value, 11, "serial", "22222222").IsOk());
    // Index 11 lies one past the end and reads DevicesID, hence 2. Only reads do this; a write to
    // the same index is refused, as the next test shows.
    QCOMPARE(value.toLongLong(), 2LL);
    QCOMPARE(Sqlite3(file, "SELECT DevicesID, quote(lastLogRecord) FROM Devices"),
             QString("1|NULL\n2|'bookmark'"));
}

void TestTableRows::singleColumnOperationRefusesUnknownColumn_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("error");

    // A write can't share the fallback that reads have: with index 11 mapped to the key column it
    // would overwrite the key of the row.
    QTest::newRow("write past the definition") << "set" << 11 << "serial"
                                               << "Column 11 is not a column of table Devices";
    QTest::newRow("write below zero") << "set" << -1 << "serial"
                                      << "Column -1 is not a column of table Devices";
    QTest::newRow("json write past the definition") << "set json" << 12 << "serial"
                                                    << "Column 12 is not a column of table Devices";
    // A column name can't be bound like a value and has to go into the statement as text, so only
    // names from the definition are accepted. This one would otherwise make the condition true for
    // every row.
    QTest::newRow("write with a condition for a where-column")
        << "set" << 9 << "1 = 1 OR serial"
        << "Column 1 = 1 OR serial is not a column of table Devices";
    QTest::newRow("read with a statement for a where-column")
        << "get" << 6 << "serial = '' ; DROP TABLE Devices; --"
        << "Column serial = '' ; DROP TABLE Devices; -- is not a column of table Devices";
    // LocationID is a real column in other tables, but the name is checked against the definition
    // of Devices alone.
    QTest::newRow("json read with a column of another table")
        << "get json" << 6 << "LocationID"
        << "Column LocationID is not a column of table Devices";
}

void TestTableRows::singleColumnOperationRefusesUnknownColumn()
{
    QFETCH(QString, operation);
    QFETCH(int, column);
    QFETCH(QString, where);
    QFETCH(QString, error);

    // The row matches the serial used in every call below, so if it stays unchanged, the refusal
    // is the reason and not a missing match.
    QVERIFY(Run({"INSERT INTO Devices (DevicesID, serial, connected) VALUES (2, '22222222', 0)"}));
    TDevicesProbe devices(*sql);
    QVariant value("unchanged");
    QJsonObject object{{"kept", true}};
    TNVXSQLResult result;
    if (operation == "set") {
        result = devices.SetColumnValue(7, column, where, "22222222");
    } else if (operation == "set json") {
        result = devices.SetJsonColumn(QJsonObject{{"a", 1}}, column, where, "22222222");
    } else if (operation == "get") {
        result = devices.GetColumnValue(value, column, where, "22222222");
    } else {
        result = devices.GetJsonColumn(object, column, where, "22222222");
    }

    QVERIFY(!result.IsOk());
    QCOMPARE(result.ErrorText(), error);
    // An empty query text shows that the refusal comes before any statement is put into the
    // result.
    QVERIFY(result.Query().isEmpty());
    QCOMPARE(value, QVariant("unchanged"));
    QCOMPARE(object, (QJsonObject{{"kept", true}}));
    // Also proves that the table still exists and that Status was never written.
    QCOMPARE(Sqlite3(file, "SELECT DevicesID, serial, quote(Status) FROM Devices"),
             QString("2|22222222|NULL"));
}

void TestTableRows::jsonColumnRoundTripsNonAsciiTextAsUtf8()
{
    QVERIFY(Run({"INSERT INTO Devices (DevicesID, serial, connected) VALUES (2, '22222222', 0)"}));
    TDevicesProbe devices(*sql);
    const int status = 6;

    // A local code page other than UTF-8 must not change what is stored or read back.
    QTextCodec *const local = QTextCodec::codecForLocale();
    // This setting applies to the whole process, so it is put back right after the two calls and
    // before any check: a failing check leaves the function at once and would carry the codec into
    // later tests.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    const QJsonObject object{{"site", QString::fromUtf8("Zürich – 東京")},
                             {"alcohol", 0.05},
                             {"flags", QJsonArray{1, 2}}};
    const TNVXSQLResult set = devices.SetJsonColumn(object, status, "serial", "22222222");
    // The member "stale" must be gone afterwards, because reading replaces the object and doesn't
    // merge into it.
    QJsonObject read{{"stale", 1}};
    const TNVXSQLResult got = devices.GetJsonColumn(read, status, "serial", "22222222");
    QTextCodec::setCodecForLocale(local);

    QVERIFY2(set.IsOk(), qPrintable(set.ErrorText()));
    QVERIFY2(got.IsOk(), qPrintable(got.ErrorText()));
    QCOMPARE(read, object);
    // Stored in Qt's indented layout, sorted by key, as UTF-8 text.
    QCOMPARE(Sqlite3(file, "SELECT Status FROM Devices"),
             QString::fromUtf8("{\n    \"alcohol\": 0.05,\n    \"flags\": [\n        1,\n"
                               "        2\n    ],\n    \"site\": \"Zürich – 東京\"\n}"));
    // Cast to a blob, length counts bytes; on text it counts characters. The letter ü takes 2
    // bytes, the dash and the two Japanese characters 3 each, so the surplus is 1 + 2 + 2 + 2 = 7.
    // Text encoded twice would give a larger number.
    QCOMPARE(Sqlite3(file, "SELECT length(CAST(Status AS BLOB)) - length(Status) FROM Devices"),
             QString("7"));
}

void TestTableRows::jsonColumnReplacesObjectOnlyWhenItHoldsOne_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QJsonObject>("expected");

    // The stored object has only "b", so a merge would leave "kept" behind and fail the first row.
    const QJsonObject before{{"kept", true}, {"b", 1}};
    QTest::newRow("object replaces every member")
        << QVariant("{\"b\": 2}") << "22222222" << true << QJsonObject{{"b", 2}};
    // A NULL, an array or broken JSON in an existing row is no failure: the result is ok and the
    // object keeps its old members. A caller therefore can't conclude from IsOk() that the object
    // was replaced.
    QTest::newRow("null column") << QVariant() << "22222222" << true << before;
    QTest::newRow("array") << QVariant("[1, 2]") << "22222222" << true << before;
    QTest::newRow("not json") << QVariant("{b: 2") << "22222222" << true << before;
    // Here the stored text is good JSON, but no row has this serial, so the result isn't ok.
    QTest::newRow("no such row") << QVariant("{\"b\": 2}") << "33333333" << false << before;
}

void TestTableRows::jsonColumnReplacesObjectOnlyWhenItHoldsOne()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, serial);
    QFETCH(bool, ok);
    QFETCH(QJsonObject, expected);

    // Binding the value lets the null case store a real NULL and spares the JSON texts any
    // quoting. Diagnostics has index 7 in the definition, the number passed to GetJsonColumn()
    // below.
    QVERIFY(sql->Execute("INSERT INTO Devices (DevicesID, serial, connected, Diagnostics) "
                         "VALUES (2, '22222222', 0, ?)",
                         {stored})
                .IsOk());
    QJsonObject object{{"kept", true}, {"b", 1}};
    const TNVXSQLResult result = TDevicesProbe(*sql).GetJsonColumn(object, 7, "serial", serial);
    QCOMPARE(result.IsOk(), ok);
    // Holds for the row without a match too: IsOk() is false there only because nothing was found,
    // not because the query failed.
    QVERIFY(result.NoError());
    QCOMPARE(object, expected);
}

QTEST_GUILESS_MAIN(TestTableRows)
#include "tst_tablerows.moc"

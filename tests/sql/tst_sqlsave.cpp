/*
 * Exercises row saving, which updates when the key is found and inserts when it isn't, and the
 * conversions between records, maps with lower-case names and ordered field lists. Each test gets
 * a new database whose Location table holds one row with key 1, so saving under key 1 takes the
 * update path and another key the insert path. Most saves are judged twice: by the returned result
 * and by what Outside then reads from the file. Cleanup destroys the connection object before it
 * checks the file's integrity.
 */
#include "sql/TNVXSQLDummy.h"
#include "sql/TNVXSQLite.h"

#include "tests/support/sqlfixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using TRecordMap = TNVXSQLBase::TRecordMap;
using TFieldList = TNVXSQLBase::TFieldList;

// Row save and record maps on a real SQLite file, read back from outside
// with sqlite3.
class TestSqlSave : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void updatesRowAndKeepsItsKey();
    void insertsWithGeneratedOrGivenKey_data();
    void insertsWithGeneratedOrGivenKey();
    void emptyValueIsStoredAsNull_data();
    void emptyValueIsStoredAsNull();
    void unchangedUpdateIsOk();
    void hostileTextsRoundTripUnchanged_data();
    void hostileTextsRoundTripUnchanged();
    void textKeyWithQuoteFindsItsRow();
    void keyPlaceholderNeverClashesWithAField();
    void nothingToSaveRunsNothing_data();
    void nothingToSaveRunsNothing();
    void unknownFieldReportsTheDriverError();
    void dummyDialectSaveFails();
    void recordToMapLowersNamesLaterFieldWins();
    void mapValueIgnoresCaseAndFallsBack_data();
    void mapValueIgnoresCaseAndFallsBack();
    void mapToFieldListTakesValuesByLowerCaseKey();
    void fieldListHelpers();

private:
    // Goes by the file's path rather than through the connection under test, so a save has to have
    // reached the file to be seen here.
    QString Outside(const QString &sql) const { return Sqlite3(file, sql); }

    QTemporaryDir dir;
    QString file;
    std::unique_ptr<TNVXSQLite> sql;
};

void TestSqlSave::init()
{
    QVERIFY(dir.isValid());
    file = dir.filePath(QString("%1.db").arg(QTest::currentTestFunction()));
    // The file is named after the test function, so all data rows of one function share it.
    // Without the removal, the second row would meet the first one's table and CREATE TABLE would
    // fail.
    QFile::remove(file);
    sql.reset(new TNVXSQLite(SqliteSettings(file)));
    QVERIFY(sql->EnsureOpen().IsOk());
    QVERIFY(sql->Execute("CREATE TABLE Location (LocationID INTEGER NOT NULL PRIMARY KEY "
                         "AUTOINCREMENT, name VARCHAR(100), Timezone VARCHAR(100));")
                .IsOk());
    // With AUTOINCREMENT and this row at key 1, the next generated key is 2, which the insert
    // tests count on.
    QVERIFY(sql->Execute("INSERT INTO Location (LocationID, name, Timezone) VALUES "
                         "(1, 'Depot', 'Australia/Sydney');")
                .IsOk());
}

void TestSqlSave::cleanup()
{
    // The connection object must be gone first, so that the check looks at the file as it was left
    // behind.
    sql.reset();
    QCOMPARE(Outside("PRAGMA integrity_check;"), QString("ok"));
}

void TestSqlSave::updatesRowAndKeepsItsKey()
{
    TFieldList fields;
    // The list names the key column in another case and with another value. The row must be found
    // by the key argument "1" and keep that key, so 7 is never stored. Timezone isn't listed and
    // has to survive.
    fields << qMakePair(QString("LOCATIONID"), QString("7"))
           << qMakePair(QString("name"), QString("Workshop"));
    const TNVXSQLResult r = sql->Save("Location", fields, "LocationID", "1", true);
    QVERIFY2(r.IsOk(), qPrintable(r.ErrorText()));
    QCOMPARE(Outside("SELECT LocationID || '|' || name || '|' || Timezone FROM Location;"),
             QString("1|Workshop|Australia/Sydney"));
}

void TestSqlSave::insertsWithGeneratedOrGivenKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("includeKey");
    QTest::addColumn<QString>("stored");

    // The map carries -1 as the key here, but with includeKey false it must not be stored: SQLite
    // picks 2. In the next row the given 40 is written as it is.
    QTest::newRow("generated key") << "-1" << false << "2|Yard";
    QTest::newRow("given key") << "40" << true << "40|Yard";
}

void TestSqlSave::insertsWithGeneratedOrGivenKey()
{
    QFETCH(QString, key);
    QFETCH(bool, includeKey);
    QFETCH(QString, stored);

    TRecordMap map;
    TNVXSQLBase::SetMapValue(map, "LocationID", key);
    TNVXSQLBase::SetMapValue(map, "Name", "Yard");
    const TNVXSQLResult r = sql->SaveMap("Location", map, "LocationID", key, includeKey);
    QVERIFY2(r.IsOk(), qPrintable(r.ErrorText()));
    QCOMPARE(Outside("SELECT LocationID || '|' || name FROM Location WHERE name = 'Yard';"),
             stored);
    // One seeded row plus one new one: the save must not have overwritten the first.
    QCOMPARE(Outside("SELECT count(*) FROM Location;"), QString("2"));
}

void TestSqlSave::emptyValueIsStoredAsNull_data()
{
    QTest::addColumn<QString>("key");

    // Key 1 exists and 5 doesn't, so the same map goes once through the update and once through
    // the insert.
    QTest::newRow("update") << "1";
    QTest::newRow("insert") << "5";
}

void TestSqlSave::emptyValueIsStoredAsNull()
{
    QFETCH(QString, key);
    TRecordMap map;
    TNVXSQLBase::SetMapValue(map, "name", "Kept");
    TNVXSQLBase::SetMapValue(map, "Timezone", "");
    QVERIFY(sql->SaveMap("Location", map, "LocationID", key, true).IsOk());
    // typeof tells NULL from an empty string, which would give "text"; comparing the value itself
    // could hide the difference.
    QCOMPARE(Outside("SELECT typeof(Timezone) FROM Location WHERE LocationID = " + key + ";"),
             QString("null"));

    const TNVXSQLResult row
        = sql->SelectFirst("SELECT * FROM Location WHERE LocationID = ?;", {key});
    QVERIFY(row.IsOk());
    const TRecordMap read = TNVXSQLBase::RecordToMap(row);
    // Needed besides the next check: looking up a missing name gives a null QString, which
    // compares equal to "". Only contains proves that a NULL field still gets its entry.
    QVERIFY(read.contains("timezone"));
    QCOMPARE(read.value("timezone"), QString(""));
    QCOMPARE(read.value("name"), QString("Kept"));
}

void TestSqlSave::unchangedUpdateIsOk()
{
    TRecordMap map;
    TNVXSQLBase::SetMapValue(map, "name", "Depot");
    // The name is "Depot" already, so neither save alters anything. SQLite counts the rows an
    // UPDATE matches, even when the values stay the same, so the outcome is still good.
    QVERIFY(sql->SaveMap("Location", map, "LocationID", "1", false).IsOk());
    QVERIFY(sql->SaveMap("Location", map, "LocationID", "1", false).IsOk());
    QCOMPARE(Outside("SELECT count(*) FROM Location;"), QString("1"));
}

void TestSqlSave::hostileTextsRoundTripUnchanged_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("quote and semicolon") << "O'Brien'; DROP TABLE Location; --";
    QTest::newRow("closing the values") << "x'); DELETE FROM Location; --";
    QTest::newRow("double quotes") << "\"Depot\" ; \"\"";
    // These forms look like SQL parameters. As part of a value they must be stored as plain text
    // and not be taken for places to fill.
    QTest::newRow("placeholder lookalikes") << ":name ? :kvkey ?1 @a $b";
    QTest::newRow("non-ASCII and line breaks") << QString::fromUtf8("Zoë’s\r\nkiosk ✓\t;");
}

void TestSqlSave::hostileTextsRoundTripUnchanged()
{
    QFETCH(QString, text);
    // Key 1 updates the seeded row and key 2 inserts a new one, so every text passes through both
    // statements.
    for (const QString &key : {QString("1"), QString("2")}) {
        TRecordMap map;
        TNVXSQLBase::SetMapValue(map, "name", text);
        TNVXSQLBase::SetMapValue(map, "Timezone", text);
        const TNVXSQLResult r = sql->SaveMap("Location", map, "LocationID", key, true);
        QVERIFY2(r.IsOk(), qPrintable(r.ErrorText()));
    }
    // Hex keeps line breaks and non-ASCII characters out of the output being compared. SQLite's
    // hex() writes capitals and toHex() small letters, hence toUpper. Two rows with two columns
    // each give the code four times, with a comma between the rows.
    const QString hex = text.toUtf8().toHex().toUpper();
    QCOMPARE(Outside("SELECT group_concat(hex(name) || hex(Timezone), ',') FROM Location;"),
             hex + hex + "," + hex + hex);
    QCOMPARE(Outside("SELECT count(*) FROM sqlite_master WHERE name = 'Location';"), QString("1"));

    // The text must also work as a search value. Both rows match, and either will do because they
    // hold the same name.
    const TNVXSQLResult row = sql->SelectFirst("SELECT name FROM Location WHERE name = ?;", {text});
    QVERIFY(row.IsOk());
    QCOMPARE(TNVXSQLBase::MapValue(TNVXSQLBase::RecordToMap(row), "NAME"), text);
}

void TestSqlSave::textKeyWithQuoteFindsItsRow()
{
    QVERIFY(sql->Execute("CREATE TABLE Users (UserID TEXT PRIMARY KEY, firstName TEXT);").IsOk());
    // The second key is the first one cut off at its quote, so a lookup that stopped there would
    // hit the wrong row.
    QVERIFY(sql->Execute("INSERT INTO Users VALUES ('O''Neil', 'old'), ('O', 'other');").IsOk());

    const TNVXSQLResult found = sql->FindValue("Users", "UserID", "O'Neil");
    QVERIFY(found.IsOk());
    QCOMPARE(found.value(0).toString(), QString("O'Neil"));
    // Taken as one value, this matches no UserID: no error, but no outcome either. Read as SQL,
    // its condition would be true for every row.
    const TNVXSQLResult absent = sql->FindValue("Users", "UserID", "O' OR '1'='1");
    QVERIFY(absent.NoError());
    QVERIFY(!absent.Outcome());

    TRecordMap map;
    TNVXSQLBase::SetMapValue(map, "firstName", "new");
    QVERIFY(sql->SaveMap("Users", map, "UserID", "O'Neil", true).IsOk());
    // The inner ORDER BY puts "O" before "O'Neil", so the joined text has a fixed order. It also
    // shows that the neighbouring row kept its "other".
    QCOMPARE(Outside("SELECT group_concat(UserID || '=' || firstName, ',') FROM "
                     "(SELECT * FROM Users ORDER BY UserID);"),
             QString("O=other,O'Neil=new"));
}

void TestSqlSave::keyPlaceholderNeverClashesWithAField()
{
    // The columns are named so that a parameter made for the key could collide with one made for a
    // field. If two shared a name, one value would replace the other, and row 4 would be missed or
    // filled wrongly.
    QVERIFY(sql->Execute("CREATE TABLE Things (id INTEGER PRIMARY KEY, kvkey TEXT, "
                         "kvkey_ TEXT);")
                .IsOk());
    QVERIFY(sql->Execute("INSERT INTO Things VALUES (3, 'a', 'b'), (4, 'c', 'd');").IsOk());
    TRecordMap map;
    TNVXSQLBase::SetMapValue(map, "kvkey", "x");
    TNVXSQLBase::SetMapValue(map, "kvkey_", "y");
    QVERIFY(sql->SaveMap("Things", map, "id", "4", true).IsOk());
    // Each row is joined into one word: 3ab shows that row 3 is untouched, 4xy that key and both
    // fields kept their own values.
    QCOMPARE(Outside("SELECT group_concat(id || kvkey || kvkey_, ',') FROM Things;"),
             QString("3ab,4xy"));
}

void TestSqlSave::nothingToSaveRunsNothing_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("withFields");

    // Each row leaves out one thing a save needs: first the table name, then the fields.
    QTest::newRow("no table") << "" << true;
    QTest::newRow("no fields") << "Location" << false;
}

void TestSqlSave::nothingToSaveRunsNothing()
{
    QFETCH(QString, table);
    QFETCH(bool, withFields);
    TFieldList fields;
    if (withFields) {
        fields << qMakePair(QString("name"), QString("Changed"));
    }
    const TNVXSQLResult r = sql->Save(table, fields, "LocationID", "1", false);
    QVERIFY(!r.IsOk());
    QVERIFY(!r.NoError());
    // This failure has no text, so callers must test NoError or IsOk; an empty ErrorText doesn't
    // mean success.
    QVERIFY(r.ErrorText().isEmpty());
    QCOMPARE(Outside("SELECT name FROM Location;"), QString("Depot"));
}

void TestSqlSave::unknownFieldReportsTheDriverError()
{
    TRecordMap map;
    TNVXSQLBase::SetMapValue(map, "nosuchcolumn", "x");
    const TNVXSQLResult r = sql->SaveMap("Location", map, "LocationID", "1", false);
    QVERIFY(!r.NoError());
    QVERIFY2(r.ErrorText().contains("nosuchcolumn"), qPrintable(r.ErrorText()));
    // Key 1 exists, so the save gets as far as the UPDATE, and the result carries that statement
    // along with the driver's message.
    QVERIFY(r.Query().startsWith("UPDATE Location SET "));
    const TNVXSQLResult lookup = sql->SaveMap("Nowhere", map, "LocationID", "1", false);
    QVERIFY2(lookup.ErrorText().contains("no such table"), qPrintable(lookup.ErrorText()));
}

void TestSqlSave::dummyDialectSaveFails()
{
    // Default settings are enough, as no database is opened here. The failure comes with a fixed
    // text and no query, unlike a driver error, which brings its SQL along.
    TNVXSQLDummy dummy{TNVXSQLSettings()};
    TRecordMap map;
    TNVXSQLBase::SetMapValue(map, "name", "x");
    const TNVXSQLResult r = dummy.SaveMap("Location", map, "LocationID", "1", false);
    QCOMPARE(r.ErrorText(), QString("Base class function does nothing"));
    QVERIFY(r.Query().isEmpty());
}

void TestSqlSave::recordToMapLowersNamesLaterFieldWins()
{
    // Name and NAME fall together under "name", and the later column wins with "second". Four
    // columns thus give three keys, which come back sorted. NULL becomes an empty text and the
    // number 12 a string.
    const TNVXSQLResult row = sql->SelectFirst("SELECT 'first' AS Name, 'second' AS NAME, "
                                               "NULL AS Empty, 12 AS Count;");
    QVERIFY(row.IsOk());
    const TRecordMap map = TNVXSQLBase::RecordToMap(row);
    QCOMPARE(TNVXSQLBase::MapKeys(map), QStringList({"count", "empty", "name"}));
    QCOMPARE(map.value("name"), QString("second"));
    QCOMPARE(map.value("empty"), QString(""));
    QCOMPARE(map.value("count"), QString("12"));

    QSqlQuery query = sql->Prepare("SELECT LocationID, name FROM Location;");
    // The two conversions below read the row the query stands on, so it must be run and moved to
    // its first row beforehand.
    QVERIFY(query.exec() && query.next());
    QCOMPARE(TNVXSQLBase::QueryToMap(query).value("locationid"), QString("1"));
    const TFieldList fields = TNVXSQLBase::QueryToFieldList(query);
    QCOMPARE(fields.size(), 2);
    // Unlike the map, the list keeps the column order and the names as spelt in the query.
    QCOMPARE(fields.at(0), qMakePair(QString("LocationID"), QString("1")));
    QCOMPARE(fields.at(1), qMakePair(QString("name"), QString("Depot")));
}

void TestSqlSave::mapValueIgnoresCaseAndFallsBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("value");

    QTest::newRow("stored case") << "timezone"
                                 << "x"
                                 << "Australia/Perth";
    QTest::newRow("other case") << "TimeZone"
                                << "x"
                                << "Australia/Perth";
    QTest::newRow("absent with default") << "DefaultConfig"
                                         << "0"
                                         << "0";
    QTest::newRow("absent without default") << "DefaultConfig"
                                            << ""
                                            << "";
    // The fallback is for missing names only. A stored empty value is returned as it is, so "x"
    // isn't used.
    QTest::newRow("present but empty beats default") << "NAME"
                                                     << "x"
                                                     << "";
}

void TestSqlSave::mapValueIgnoresCaseAndFallsBack()
{
    QFETCH(QString, name);
    QFETCH(QString, fallback);
    QFETCH(QString, value);
    TRecordMap map;
    TNVXSQLBase::SetMapValue(map, "Timezone", "Australia/Sydney");
    // Differs from the previous name only in case, so it replaces Sydney with Perth. With "Name"
    // that makes two entries, not three.
    TNVXSQLBase::SetMapValue(map, "TIMEZONE", "Australia/Perth");
    TNVXSQLBase::SetMapValue(map, "Name", "");
    QCOMPARE(map.size(), 2);
    QCOMPARE(TNVXSQLBase::MapValue(map, name, fallback), value);
}

void TestSqlSave::mapToFieldListTakesValuesByLowerCaseKey()
{
    TRecordMap map;
    // Inserted directly, so that upper-case keys can get into the map. Every key yields a field,
    // but its value is looked up under the lower-case key: "A" gets "ay" from "a" instead of
    // "stray", and "C" gets an empty text because there is no "c". Capitals sort before small
    // letters, which gives the order A, C, a, b.
    map.insert("b", "bee");
    map.insert("A", "stray");
    map.insert("a", "ay");
    map.insert("C", "no lower-case twin");
    const TFieldList fields = TNVXSQLBase::MapToFieldList(map);
    const TFieldList expected{
        qMakePair(QString("A"), QString("ay")), qMakePair(QString("C"), QString("")),
        qMakePair(QString("a"), QString("ay")), qMakePair(QString("b"), QString("bee"))};
    QCOMPARE(fields, expected);
}

void TestSqlSave::fieldListHelpers()
{
    TFieldList fields{qMakePair(QString("Name"), QString("1")),
                      qMakePair(QString("id"), QString("2")),
                      qMakePair(QString("NAME"), QString("3"))};
    // The match is exact in case: "NAME" finds the third entry, not "Name" at the front.
    QCOMPARE(TNVXSQLBase::FieldValue(fields, "NAME"), QString("3"));
    // The call gives access to the stored text itself, so assigning to it changes the list.
    TNVXSQLBase::FieldValue(fields, "Name") = "changed";
    QCOMPARE(fields.at(0).second, QString("changed"));
    // No entry is spelt exactly like this, so a new one is added at the end and then filled,
    // taking the list from 3 to 4.
    TNVXSQLBase::FieldValue(fields, "name") = "appended";
    QCOMPARE(fields.size(), 4);
    QCOMPARE(fields.last(), qMakePair(QString("name"), QString("appended")));

    // Removal, in contrast, ignores case and takes every match: Name, NAME and name all go, and
    // only id is left.
    TNVXSQLBase::RemoveField(fields, "nAmE");
    QCOMPARE(fields, TFieldList{qMakePair(QString("id"), QString("2"))});
}

QTEST_GUILESS_MAIN(TestSqlSave)
#include "tst_sqlsave.moc"

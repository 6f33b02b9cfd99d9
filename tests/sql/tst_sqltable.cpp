/*
 * Checks the in-memory description of a table, that is its columns, foreign keys and primary key,
 * without opening a database. The column and key tests build single objects and read them back or
 * ask IsValid(), while the table tests change a TNVXSQLTable and compare the column names left in
 * it. A test with a _data partner runs once for each row declared there.
 */
#include "sql/TNVXSQLTable.h"

#include <QtTest>

class TestSqlTable : public QObject
{
    Q_OBJECT

private slots:
    void columnKeepsItsArgumentsInOrder();
    void columnValidity_data();
    void columnValidity();
    void foreignKeyNeedsAllThreeNames_data();
    void foreignKeyNeedsAllThreeNames();
    void removeColumnTakesFirstMatchIgnoringCase_data();
    void removeColumnTakesFirstMatchIgnoringCase();
    void copiesAreIndependent();
};

// Gives the names in table order, so that one comparison covers the content, order and number of
// the columns.
static QStringList Names(const TNVXSQLTable &table)
{
    QStringList names;
    for (const TNVXSQLColumn &c : table.Columns()) {
        names << c.Name();
    }
    return names;
}

void TestSqlTable::columnKeepsItsArgumentsInOrder()
{
    // Flags come before size and the default before the constraint.
    const TNVXSQLColumn c("InfoID", TNVXSQLColumn::BoundedText, 3, 20, "'x'",
                          "CHECK (InfoID = 1) ");
    QCOMPARE(c.Name(), QString("InfoID"));
    // The plain number pins the value of BoundedText: the validity rows below pass 5 as a bare
    // type code and would test something else if the enumerator moved.
    QCOMPARE(c.Type(), 5);
    QCOMPARE(c.Flags(), 3);
    QCOMPARE(c.Size(), 20);
    QCOMPARE(c.DefaultValue(), QString("'x'"));
    QCOMPARE(c.Constraint(), QString("CHECK (InfoID = 1) "));
    QVERIFY(c.IsValid());
}

void TestSqlTable::columnValidity_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("valid");

    QTest::newRow("bounded text with size") << "name" << 5 << 100 << true;
    // Differs from the row above only in its size: a bounded text needs one, so 0 makes the column
    // invalid.
    QTest::newRow("bounded text without size") << "name" << 5 << 0 << false;
    QTest::newRow("empty name") << "" << 1 << 0 << false;
    // This row and the next differ only in the type code, so the code alone decides: 10 is refused
    // and 11 accepted, which shows that 10 is singled out and is not an upper limit.
    QTest::newRow("not a type") << "name" << 10 << 0 << false;
    QTest::newRow("code above 10 is not rejected") << "name" << 11 << 0 << true;
    QTest::newRow("unbounded text ignores size") << "name" << 4 << 0 << true;
}

void TestSqlTable::columnValidity()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(int, size);
    QFETCH(bool, valid);
    QCOMPARE(TNVXSQLColumn(name, type, 0, size).IsValid(), valid);
}

void TestSqlTable::foreignKeyNeedsAllThreeNames_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("referenced");
    QTest::addColumn<bool>("valid");

    QTest::newRow("complete") << "LocationID"
                              << "Location"
                              << "LocationID" << true;
    // This row and the two after it each empty one name of the complete key, so a failing row
    // points at the name that is no longer checked.
    QTest::newRow("no column") << ""
                               << "Location"
                               << "LocationID" << false;
    QTest::newRow("no table") << "LocationID"
                              << ""
                              << "LocationID" << false;
    QTest::newRow("no referenced column") << "LocationID"
                                          << "Location"
                                          << "" << false;
}

void TestSqlTable::foreignKeyNeedsAllThreeNames()
{
    QFETCH(QString, column);
    QFETCH(QString, table);
    QFETCH(QString, referenced);
    QFETCH(bool, valid);
    // Action codes play no part in validity.
    QCOMPARE(TNVXSQLForeignKey(column, table, referenced, 7, -1).IsValid(), valid);
    QVERIFY(!TNVXSQLForeignKey().IsValid());
}

void TestSqlTable::removeColumnTakesFirstMatchIgnoringCase_data()
{
    QTest::addColumn<QString>("remove");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("absent name") << "nothing" << QStringList{"a", "B", "c", "b"};
    // Both B and b match here. The earlier B goes and the later b stays, so a, B, c, b becomes a,
    // c, b.
    QTest::newRow("other case") << "b" << QStringList{"a", "c", "b"};
    QTest::newRow("exact") << "a" << QStringList{"B", "c", "b"};
    QTest::newRow("last") << "C" << QStringList{"a", "B", "b"};
}

void TestSqlTable::removeColumnTakesFirstMatchIgnoringCase()
{
    QFETCH(QString, remove);
    QFETCH(QStringList, left);
    TNVXSQLTable t("T");
    for (const char *name : {"a", "B", "c", "b"}) {
        t.AddColumn(TNVXSQLColumn(name, TNVXSQLColumn::Integer));
    }
    t.AddForeignKey(TNVXSQLForeignKey("a", "U", "id"));
    // Both keys name column a, which the row "exact" removes. The checks at the end therefore show
    // that RemoveColumn leaves the keys as they were, even when they name a column that is gone.
    t.SetPrimaryKey({"a", "B"});
    t.RemoveColumn(remove);
    QCOMPARE(Names(t), left);
    QCOMPARE(t.ForeignKeys().size(), size_t(1));
    QCOMPARE(t.PrimaryKey(), QStringList({"a", "B"}));
}

void TestSqlTable::copiesAreIndependent()
{
    TNVXSQLTable original("Devices");
    original.AddColumn(TNVXSQLColumn("DevicesID", TNVXSQLColumn::BigInteger, 5));
    TNVXSQLTable copy = original;
    copy.AddColumn(TNVXSQLColumn("serial", TNVXSQLColumn::BoundedText, 3, 10));
    // Columns() and PrimaryKey() give write access to the table's own lists, so the copy is
    // changed in place here. If the two tables shared their data, the changes would show up in the
    // original.
    copy.Columns()[0] = TNVXSQLColumn("Other", TNVXSQLColumn::Integer);
    copy.PrimaryKey() << "serial";
    QCOMPARE(Names(original), QStringList{"DevicesID"});
    QVERIFY(original.PrimaryKey().isEmpty());
    QCOMPARE(Names(copy), QStringList({"Other", "serial"}));
}

QTEST_GUILESS_MAIN(TestSqlTable)
#include "tst_sqltable.moc"

/*
 * Checks the flags, texts and record that a SQL result object carries, first on results built by
 * hand and then on results made from real SQLite queries. IsOk is expected to be true just when
 * both NoError and Outcome are, so "ran but found nothing" stays apart from "failed". Qt Test
 * calls init and cleanup around every test function and every data row, so each starts from the
 * same two-row table. The functions ending in _data fill tables whose columns QFETCH reads by
 * name.
 */
#include "sql/TNVXSQLResult.h"

#include <QSqlDatabase>
#include <QSqlField>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

class TestSqlResult : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void successIsOkWithEmptyTexts();
    void failureShortensOnlyAnExactRepeat_data();
    void failureShortensOnlyAnExactRepeat();
    void setErrorTextReplacesOnlyAFailuresText();
    void setOkClearsAnEarlierFailure();
    void queryMakersReportOutcomeAndErrors_data();
    void queryMakersReportOutcomeAndErrors();
    void selectWithoutRowKeepsTheFieldLayout();
    void positionedQueryIsNotRunAgain();

private:
    int RowCount();

    // Lives as long as the test object, so the database file in it outlasts a single test; init
    // therefore has to reset the table.
    QTemporaryDir dir;
    // A handle on the named connection, not the connection itself. Cleanup must let go of it
    // before the name can be removed.
    QSqlDatabase db;
};

static const char *const kConnection = "resulttest";

void TestSqlResult::init()
{
    QVERIFY(dir.isValid());
    db = QSqlDatabase::addDatabase("QSQLITE", kConnection);
    db.setDatabaseName(dir.filePath("result.db"));
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec("DROP TABLE IF EXISTS t;"));
    QVERIFY(q.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"));
    // The data rows depend on these ids: 1 and 2 are taken, 9 and 42 are free, and the next
    // generated id is 3.
    QVERIFY(q.exec("INSERT INTO t (id, name) VALUES (1, 'a'), (2, 'b');"));
}

void TestSqlResult::cleanup()
{
    db.close();
    // Qt warns that a connection is still in use if a handle to it exists when its name is
    // removed, so the member is emptied first.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnection);
}

int TestSqlResult::RowCount()
{
    QSqlQuery q(db);
    // A count that can't be read gives -1, which matches no expected row count and so fails the
    // comparison.
    return q.exec("SELECT COUNT(*) FROM t;") && q.next() ? q.value(0).toInt() : -1;
}

void TestSqlResult::successIsOkWithEmptyTexts()
{
    const TNVXSQLResult r = TNVXSQLResult::Success();
    QVERIFY(r.IsOk());
    QVERIFY(r.NoError());
    QVERIFY(r.Outcome());
    QVERIFY(r.ErrorText().isEmpty());
    QVERIFY(r.Query().isEmpty());
    QCOMPARE(r.Record().count(), 0);
}

void TestSqlResult::failureShortensOnlyAnExactRepeat_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");

    // 26 characters with two equal halves of 13, so one half is stored.
    QTest::newRow("phrase twice") << "Login failed.Login failed."
                                  << "Login failed.";
    // 27 characters: the blank between the phrases stays with the first one, which leaves 14.
    QTest::newRow("phrase, blank, phrase") << "Login failed. Login failed."
                                           << "Login failed. ";
    // The halves "abc" and "abd" differ in their last character, so the text stays whole.
    QTest::newRow("halves differ in one character") << "abcabd"
                                                    << "abcabd";
    QTest::newRow("no repeat") << "no such table: t"
                               << "no such table: t";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("one character") << "x"
                                   << "x";
    // Halves of "abab" match and one is dropped. What is left repeats "ab", but it isn't cut a
    // second time.
    QTest::newRow("repeat of a repeat is cut once") << "abababab"
                                                    << "abab";
}

void TestSqlResult::failureShortensOnlyAnExactRepeat()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    const TNVXSQLResult r = TNVXSQLResult::Failure(text);
    QCOMPARE(r.ErrorText(), stored);
    QVERIFY(!r.IsOk());
    QVERIFY(!r.NoError());
    QVERIFY(!r.Outcome());
    QVERIFY(r.Query().isEmpty());
}

void TestSqlResult::setErrorTextReplacesOnlyAFailuresText()
{
    TNVXSQLResult ok = TNVXSQLResult::Success();
    // A success must keep an empty text, so this call has no effect on it.
    ok.SetErrorText("ignored");
    QVERIFY(ok.IsOk());
    QVERIFY(ok.ErrorText().isEmpty());

    TNVXSQLResult failed = TNVXSQLResult::Failure("first");
    // The text is kept whole although its halves are equal: the shortening seen with Failure
    // doesn't apply here.
    failed.SetErrorText("againagain");
    QCOMPARE(failed.ErrorText(), QString("againagain"));
    QVERIFY(!failed.NoError());
}

void TestSqlResult::setOkClearsAnEarlierFailure()
{
    TNVXSQLResult r;
    r.SetError("broken", "SELECT nothing;");
    QCOMPARE(r.Query(), QString("SELECT nothing;"));

    QSqlRecord row;
    row.append(QSqlField("name", QVariant::String));
    row.setValue(0, "kiosk");
    // Setting a row has to clear both the error text and the query left by SetError, or a good
    // result would still show the old failure.
    r.SetOk(row, true);
    QVERIFY(r.IsOk());
    QVERIFY(r.ErrorText().isEmpty());
    QVERIFY(r.Query().isEmpty());
    QCOMPARE(r.value("name").toString(), QString("kiosk"));

    // False means "ran, but without the wanted outcome": NoError holds and IsOk doesn't. The
    // earlier row must go too, hence the count of 0.
    r.SetOk(false);
    QVERIFY(r.NoError());
    QVERIFY(!r.IsOk());
    QCOMPARE(r.count(), 0);
}

void TestSqlResult::queryMakersReportOutcomeAndErrors_data()
{
    QTest::addColumn<QString>("maker");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("noError");
    QTest::addColumn<bool>("outcome");
    QTest::addColumn<QString>("firstValue");
    QTest::addColumn<QString>("errorPart");
    QTest::addColumn<int>("rowsAfter");

    // An empty firstValue skips the value check, while an empty errorPart demands that error text
    // and query are both empty. Here one insert takes the table from 2 rows to 3.
    QTest::newRow("exec ran") << "exec"
                              << "INSERT INTO t (name) VALUES ('c');" << true << true << ""
                              << "" << 3;
    QTest::newRow("exec failed") << "exec"
                                 << "INSERT INTO nowhere VALUES (1);" << false << false << ""
                                 << "no such table" << 2;
    QTest::newRow("exec constraint") << "exec"
                                     << "INSERT INTO t (id) VALUES (1);" << false << false << ""
                                     << "UNIQUE" << 2;
    QTest::newRow("select found") << "select"
                                  << "SELECT name, id FROM t WHERE id = 2;" << true << true << "b"
                                  << "" << 2;
    QTest::newRow("select none") << "select"
                                 << "SELECT name, id FROM t WHERE id = 9;" << true << false << ""
                                 << "" << 2;
    QTest::newRow("select failed") << "select"
                                   << "SELECT missing FROM t;" << false << false << ""
                                   << "no such column" << 2;
    QTest::newRow("update changed") << "update"
                                    << "UPDATE t SET name = 'z' WHERE id = 1;" << true << true << ""
                                    << "" << 2;
    // An update that matches no row is no error, but its outcome is false, just like a select that
    // finds nothing.
    QTest::newRow("update none") << "update"
                                 << "UPDATE t SET name = 'z' WHERE id = 9;" << true << false << ""
                                 << "" << 2;
    // Id 2 belongs to the other row, so the key constraint refuses the change and both rows
    // remain.
    QTest::newRow("update failed") << "update"
                                   << "UPDATE t SET id = 2 WHERE id = 1;" << false << false << ""
                                   << "UNIQUE" << 2;
}

void TestSqlResult::queryMakersReportOutcomeAndErrors()
{
    QFETCH(QString, maker);
    QFETCH(QString, sql);
    QFETCH(bool, noError);
    QFETCH(bool, outcome);
    QFETCH(QString, firstValue);
    QFETCH(QString, errorPart);
    QFETCH(int, rowsAfter);

    QSqlQuery q(db);
    // The return value is left unchecked because some rows fail right here: SQLite looks up tables
    // and columns while preparing, but finds a duplicate key only when running. Both kinds must
    // end up in the result.
    q.prepare(sql);
    // Any maker name other than "exec" and "select" ends in FromUpdate, so a misspelt one would
    // test the wrong function.
    const TNVXSQLResult r = maker == "exec"     ? TNVXSQLResult::FromExec(q)
                            : maker == "select" ? TNVXSQLResult::FromSelect(q)
                                                : TNVXSQLResult::FromUpdate(q);
    QCOMPARE(r.NoError(), noError);
    QCOMPARE(r.Outcome(), outcome);
    QCOMPARE(r.IsOk(), noError && outcome);
    if (!firstValue.isEmpty()) {
        QCOMPARE(r.value(0).toString(), firstValue);
    }
    if (errorPart.isEmpty()) {
        QVERIFY(r.ErrorText().isEmpty());
        QVERIFY(r.Query().isEmpty());
    } else {
        QVERIFY2(r.ErrorText().contains(errorPart), qPrintable(r.ErrorText()));
        QCOMPARE(r.Query(), sql);
        QCOMPARE(r.count(), 0);
    }
    QCOMPARE(RowCount(), rowsAfter);
}

void TestSqlResult::selectWithoutRowKeepsTheFieldLayout()
{
    QSqlQuery q(db);
    QVERIFY(q.prepare("SELECT name, id FROM t WHERE id = ?;"));
    // No row has id 42, yet the record must still name both columns in select order, with null
    // values.
    q.addBindValue(42);
    const TNVXSQLResult r = TNVXSQLResult::FromSelect(q);
    QVERIFY(r.NoError());
    QVERIFY(!r.Outcome());
    QCOMPARE(r.count(), 2);
    QCOMPARE(r.fieldName(0), QString("name"));
    QCOMPARE(r.fieldName(1), QString("id"));
    QVERIFY(r.value(0).isNull());
}

void TestSqlResult::positionedQueryIsNotRunAgain()
{
    QSqlQuery q(db);
    QVERIFY(q.exec("INSERT INTO t (name) VALUES ('new') RETURNING id;"));
    // The query now stands on its returned row. If FromExec ran it again, a second insert would
    // make 4 rows instead of 3.
    QVERIFY(q.next());
    const TNVXSQLResult r = TNVXSQLResult::FromExec(q);
    QVERIFY(r.IsOk());
    QCOMPARE(RowCount(), 3);
}

// Runs without a GUI application, so no display is needed. The moc file is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestSqlResult)
#include "tst_sqlresult.moc"

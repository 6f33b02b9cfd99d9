/*
 * Checks that work on a SQLite connection is either kept as a whole or undone as a whole, both
 * through BeginTransaction and EndTransaction and through the guard object TNVXSQLTransaction.
 * Each test gets a new database file with one committed user, "kept", does its work through sql
 * and then reads the table with a separate reader. As that reader sees only committed data, "kept"
 * alone in the result means that the work was rolled back.
 */
#include "sql/TNVXSQLTransaction.h"
#include "sql/TNVXSQLite.h"

#include "tests/support/sqlfixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Transactions on a real SQLite file, checked from outside with sqlite3.
class TestSqlTransaction : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void endTransactionCommitsOrRollsBack_data();
    void endTransactionCommitsOrRollsBack();
    void refusedCommitIsRolledBack();
    void failingStatementRollsBackTheWholeTransaction();
    void guardRollsBackWhenLeftWithoutEnd();
    void guardAfterFailedBeginLeavesOtherWorkAlone();

private:
    // SQLite promises no order for group_concat; the names expected in these tests are in the same
    // order by insertion and by alphabet.
    QString Rows() const { return Sqlite3(file, "SELECT group_concat(name, ',') FROM Users;"); }

    QTemporaryDir dir;
    QString file;
    std::unique_ptr<TNVXSQLite> sql;
};

void TestSqlTransaction::init()
{
    QVERIFY(dir.isValid());
    // The rows of a data-driven test share one function name and so one file, which is why a file
    // left by the row before is removed first.
    file = dir.filePath(QString("%1.db").arg(QTest::currentTestFunction()));
    QFile::remove(file);
    sql.reset(new TNVXSQLite(SqliteSettings(file)));
    QVERIFY(sql->EnsureOpen().IsOk());
    // SQLite ignores this setting inside a transaction, so it is made before any test begins one.
    // Without it the orphan row in refusedCommitIsRolledBack would be accepted.
    QVERIFY(sql->SetForeignKeys(true).IsOk());
    QVERIFY(sql->Execute("CREATE TABLE Lists (ListID INTEGER PRIMARY KEY);").IsOk());
    // UNIQUE and NOT NULL on name give the tests two simple ways to make a statement fail: a
    // second 'kept' and a NULL.
    QVERIFY(sql->Execute("CREATE TABLE Users (name TEXT UNIQUE NOT NULL, ListID INTEGER "
                         "REFERENCES Lists (ListID));")
                .IsOk());
    QVERIFY(sql->Execute("INSERT INTO Users (name) VALUES ('kept');").IsOk());
}

void TestSqlTransaction::cleanup()
{
    // The connection goes first, so that the check reads the file as the test left it, with no
    // transaction of ours still open.
    sql.reset();
    QCOMPARE(Sqlite3(file, "PRAGMA integrity_check;"), QString("ok"));
}

void TestSqlTransaction::endTransactionCommitsOrRollsBack_data()
{
    QTest::addColumn<bool>("begin");
    QTest::addColumn<QString>("work");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("errorStart");
    QTest::addColumn<QString>("rows");

    QTest::newRow("work ok, committed")
        << true << "INSERT INTO Users (name) VALUES ('new');" << true << ""
        << "kept,new";
    QTest::newRow("work failed, rolled back") << true << "INSERT INTO Users (name) VALUES (NULL);"
                                              << false << "NOT NULL constraint failed"
                                              << "kept";
    // Without a begin there is nothing to roll back, so the rollback fails as well as the insert.
    QTest::newRow("work and rollback failed") << false << "INSERT INTO Users (name) VALUES (NULL);"
                                              << false << "Failed to rollback transaction: "
                                              << "kept";
}

void TestSqlTransaction::endTransactionCommitsOrRollsBack()
{
    QFETCH(bool, begin);
    QFETCH(QString, work);
    QFETCH(bool, ok);
    QFETCH(QString, errorStart);
    QFETCH(QString, rows);

    if (begin) {
        QVERIFY(sql->BeginTransaction().IsOk());
    }
    const TNVXSQLResult done = sql->Execute(work);
    // EndTransaction chooses by the result it is given: success commits, failure rolls back and
    // hands the error of the work on.
    const TNVXSQLResult ended = sql->EndTransaction(done);
    QCOMPARE(ended.IsOk(), ok);
    if (errorStart.isEmpty()) {
        QVERIFY(ended.ErrorText().isEmpty());
    } else {
        QVERIFY2(ended.ErrorText().startsWith(errorStart), qPrintable(ended.ErrorText()));
    }
    if (!begin) {
        // Both failed: the rollback's text, " - ", then the work's text.
        QVERIFY(ended.ErrorText().endsWith(" - " + done.ErrorText()));
    } else if (!ok) {
        QCOMPARE(ended.ErrorText(), done.ErrorText());
        QCOMPARE(ended.Query(), done.Query());
    }
    QCOMPARE(Rows(), rows);
    // Nothing is left open: a new transaction can begin.
    QVERIFY(sql->BeginTransaction().IsOk());
    QVERIFY(sql->Rollback().IsOk());
}

void TestSqlTransaction::refusedCommitIsRolledBack()
{
    QVERIFY(sql->BeginTransaction().IsOk());
    // Has to come after the begin, as SQLite switches it off again at each commit or rollback. It
    // delays the foreign key check to the commit, so the insert of list 9, which does not exist,
    // succeeds at first.
    QVERIFY(sql->Execute("PRAGMA defer_foreign_keys = ON;").IsOk());
    const TNVXSQLResult work
        = sql->Execute("INSERT INTO Users (name, ListID) VALUES ('orphan', 9);");
    QVERIFY(work.IsOk());

    const TNVXSQLResult ended = sql->EndTransaction(work);
    QVERIFY(!ended.IsOk());
    QVERIFY2(ended.ErrorText().contains("FOREIGN KEY constraint failed"),
             qPrintable(ended.ErrorText()));
    QCOMPARE(Rows(), QString("kept"));
    // SQLite keeps a transaction open when its commit is refused for a foreign key. This begin
    // succeeds only because EndTransaction rolled back after the refusal.
    QVERIFY(sql->BeginTransaction().IsOk());
    QVERIFY(sql->Rollback().IsOk());
}

void TestSqlTransaction::failingStatementRollsBackTheWholeTransaction()
{
    TNVXSQLTransaction transaction(*sql);
    QVERIFY(transaction.IsOpen());
    TNVXSQLResult r = sql->Execute("INSERT INTO Users (name) VALUES (?);", {"first"});
    QVERIFY(r.IsOk());
    // A UNIQUE failure undoes only its own statement and leaves the transaction open, so 'first'
    // is still pending here. It disappears through the rollback in End.
    r = sql->Execute("INSERT INTO Users (name) VALUES (?);", {"kept"});
    QVERIFY(!r.IsOk());
    const TNVXSQLResult ended = transaction.End(r);
    QVERIFY(!transaction.IsOpen());
    QVERIFY(ended.ErrorText().contains("UNIQUE constraint failed"));
    QCOMPARE(Rows(), QString("kept"));
}

void TestSqlTransaction::guardRollsBackWhenLeftWithoutEnd()
{
    {
        // The inner block ends the guard's life before the rows are read; its destructor does the
        // rollback.
        TNVXSQLTransaction transaction(*sql);
        QVERIFY(transaction.IsOpen());
        QVERIFY(sql->Execute("INSERT INTO Users (name) VALUES ('abandoned');").IsOk());
    }
    QCOMPARE(Rows(), QString("kept"));
    {
        TNVXSQLTransaction transaction(*sql);
        QVERIFY(transaction.IsOpen());
        QVERIFY(sql->Execute("INSERT INTO Users (name) VALUES ('saved');").IsOk());
        QVERIFY(transaction.End(TNVXSQLResult::Success()).IsOk());
        // A second End has no transaction left to finish and reports failure, yet the row saved by
        // the first one stays.
        QVERIFY(!transaction.End(TNVXSQLResult::Success()).IsOk());
    }
    QCOMPARE(Rows(), QString("kept,saved"));
}

void TestSqlTransaction::guardAfterFailedBeginLeavesOtherWorkAlone()
{
    QVERIFY(sql->BeginTransaction().IsOk());
    QVERIFY(sql->Execute("INSERT INTO Users (name) VALUES ('outer');").IsOk());
    {
        TNVXSQLTransaction nested(*sql);
        QVERIFY(!nested.IsOpen());
        QVERIFY(nested.BeginResult().ErrorText().contains("within a transaction"));
        // The begin error wins over "work failed", as the guard never had a transaction of its
        // own.
        const TNVXSQLResult ended = nested.End(TNVXSQLResult::Failure("work failed"));
        QCOMPARE(ended.ErrorText(), nested.BeginResult().ErrorText());
    }
    // Succeeds only if neither End nor the destructor of the nested guard rolled back the outer
    // transaction.
    QVERIFY(sql->Commit().IsOk());
    QCOMPARE(Rows(), QString("kept,outer"));
}

QTEST_GUILESS_MAIN(TestSqlTransaction)
#include "tst_sqltransaction.moc"

#include "recordingserver.h"
#include "tests/support/patience.h"

#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <thread>

// The stand-in SQL Server itself: each of its rules with a statement that SQL Server accepts and
// one that it refuses, after the examples and rules of Microsoft's Transact-SQL documentation
// (the page of each rule named in its row), and a statement it does not follow failing the test
// that sent it.
class TestServerModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void ruleAcceptsAndRefusesAsTheServer_data();
    void ruleAcceptsAndRefusesAsTheServer();
    void textsCompareWithoutTheirTrailingBlanks_data();
    void textsCompareWithoutTheirTrailingBlanks();
    void textOutsideTheCodePageIsStoredAsQuestionMarks();
    void referencesCascadeOrLoseTheirParent();
    void batchEndsInTheKeyOfItsOwnInsert();
    void triggerCountComesBeforeTheStatementsOwn_data();
    void triggerCountComesBeforeTheStatementsOwn();
    void momentsCompareWhateverTheirOffsets_data();
    void momentsCompareWhateverTheirOffsets();
    void sessionLockRuleAsTheServer_data();
    void sessionLockRuleAsTheServer();
    void lockTimeOutDecidesHowLongAStatementWaits_data();
    void lockTimeOutDecidesHowLongAStatementWaits();
    void waitEndsWhenTheHolderEndsOnAnotherThread();
    void lockTimeOutIsWrittenInTheSessionsLanguage_data();
    void lockTimeOutIsWrittenInTheSessionsLanguage();
    void statementNotFollowedFailsTheTestThatSentIt_data();
    void statementNotFollowedFailsTheTestThatSentIt();
};

void TestServerModel::initTestCase()
{
    QSqlDatabase::registerSqlDriver("QODBC", new QSqlDriverCreator<TRecordingDriver>);
}

void TestServerModel::init()
{
    TRecordingServer::Reset();
}

namespace {

const char *const kParentAndChild
    = "CREATE TABLE parent (id INT NOT NULL PRIMARY KEY, code INT);"
      "CREATE TABLE child (id INT NOT NULL PRIMARY KEY, parentId INT REFERENCES parent (id) "
      "ON DELETE No Action ON UPDATE No Action);"
      "INSERT INTO parent (id) VALUES (1); INSERT INTO parent (id) VALUES (2);"
      "INSERT INTO child (id, parentId) VALUES (1, 1);";

// Runs the batch on the model; every statement must run.
bool Setup(TServerModel &model, const QString &batch)
{
    for (const TServerAnswer &answer : model.RunBatch(batch, {})) {
        if (answer.kind != TServerAnswer::Done) {
            qWarning("setup: %s", qPrintable(answer.error));
            return false;
        }
    }
    return true;
}

} // namespace

void TestServerModel::ruleAcceptsAndRefusesAsTheServer_data()
{
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("error");

    // UNIQUE constraints: a unique column takes one NULL only.
    QTest::newRow("UNIQUE takes NULLs as equal")
        << false << 1252
        << "CREATE TABLE t (id INT NOT NULL PRIMARY KEY, code VARCHAR(10) UNIQUE);"
           "INSERT INTO t (id, code) VALUES (1, NULL);"
        << "INSERT INTO t (id, code) VALUES (2, 'A');"
        << "INSERT INTO t (id, code) VALUES (3, NULL);"
        << "Violation of UNIQUE KEY constraint";
    // Create filtered indexes: a unique index WHERE code IS NOT NULL leaves the NULLs out.
    QTest::newRow("filtered unique index leaves NULLs out")
        << false << 1252
        << "CREATE TABLE t (id INT NOT NULL PRIMARY KEY, code VARCHAR(10));"
           "CREATE UNIQUE INDEX t_code ON t (code) WHERE code IS NOT NULL;"
           "INSERT INTO t (id, code) VALUES (1, NULL); INSERT INTO t (id, code) VALUES (2, 'A');"
        << "INSERT INTO t (id, code) VALUES (3, NULL);"
        << "INSERT INTO t (id, code) VALUES (4, 'A');"
        << "with unique index 't_code'";
    // ALTER TABLE, PRIMARY KEY: every column of the key is NOT NULL.
    QTest::newRow("primary key on NOT NULL columns only")
        << false << 1252 << "CREATE TABLE t (id INT NULL, code INT NOT NULL);"
        << "ALTER TABLE t ADD PRIMARY KEY (code);"
        << "ALTER TABLE t ADD PRIMARY KEY (id);"
        << "Cannot define PRIMARY KEY constraint on nullable column 'id'";
    // char and varchar: n is a length in bytes; code page 1252 takes one byte per letter.
    QTest::newRow("VARCHAR(n) holds n bytes of code page 1252")
        << false << 1252 << "CREATE TABLE t (name VARCHAR(4));"
        << QString::fromUtf8("INSERT INTO t (name) VALUES ('\xC3\x89\xC3\x89\xC3\x89\xC3\x89');")
        << QString::fromUtf8("INSERT INTO t (name) VALUES ('\xC3\x89\xC3\x89\xC3\x89\xC3\x89!');")
        << "String or binary data would be truncated";
    // Collation and Unicode support, UTF-8: a letter outside ASCII takes two bytes or more.
    QTest::newRow("VARCHAR(n) holds n bytes of UTF-8")
        << false << 65001 << "CREATE TABLE t (name VARCHAR(4));"
        << QString::fromUtf8("INSERT INTO t (name) VALUES ('\xC3\x89\xC3\x89');")
        << QString::fromUtf8("INSERT INTO t (name) VALUES ('\xC3\x89\xC3\x89!');")
        << "String or binary data would be truncated";
    // How SQL Server compares strings with trailing spaces: 'ab' and 'ab  ' are one key.
    QTest::newRow("trailing blanks do not count in a unique key")
        << false << 1252
        << "CREATE TABLE t (name VARCHAR(10) UNIQUE); INSERT INTO t (name) VALUES ('ab');"
        << "INSERT INTO t (name) VALUES ('abc');"
        << "INSERT INTO t (name) VALUES ('ab  ');"
        << "Violation of UNIQUE KEY constraint";
    // SET IDENTITY_INSERT: an identity column takes no value of the statement's while it is
    // OFF, its default.
    QTest::newRow("identity values come from the server")
        << false << 1252
        << "CREATE TABLE t (id INT NOT NULL IDENTITY(1,1) PRIMARY KEY, name VARCHAR(10));"
        << "INSERT INTO t (name) VALUES ('a');"
        << "INSERT INTO t (id, name) VALUES (5, 'b');"
        << "Cannot insert explicit value for identity column";
    // Primary and foreign key constraints: a child row names a row of its parent.
    QTest::newRow("child needs its parent")
        << false << 1252 << kParentAndChild << "INSERT INTO child (id, parentId) VALUES (2, 2);"
        << "INSERT INTO child (id, parentId) VALUES (3, 9);"
        << "conflicted with the FOREIGN KEY constraint";
    // Primary and foreign key constraints, NO ACTION: a referenced row is not deleted.
    QTest::newRow("referenced row is not deleted")
        << false << 1252 << kParentAndChild << "DELETE FROM parent WHERE id = 2;"
        << "DELETE FROM parent WHERE id = 1;"
        << "The DELETE statement conflicted with the REFERENCE constraint";
    // Disable foreign key constraints: NOCHECK lets rows in; WITH CHECK checks them again.
    QTest::newRow("NOCHECK stops the check, WITH CHECK takes the rows through it again")
        << false << 1252 << QString(kParentAndChild) + "ALTER TABLE child NOCHECK CONSTRAINT ALL;"
        << "INSERT INTO child (id, parentId) VALUES (2, 9);"
        << "INSERT INTO child (id, parentId) VALUES (2, 9);"
           "ALTER TABLE child WITH CHECK CHECK CONSTRAINT ALL;"
        << "The ALTER TABLE statement conflicted with the FOREIGN KEY constraint";
    // CREATE TABLE, REFERENCES: a foreign key names the primary key or a unique key.
    QTest::newRow("foreign key refers to a key of its parent")
        << false << 1252 << "CREATE TABLE parent (id INT NOT NULL PRIMARY KEY, code INT);"
        << "CREATE TABLE child (parentId INT REFERENCES parent (id));"
        << "CREATE TABLE child (parentCode INT REFERENCES parent (code));"
        << "There are no primary or candidate keys in the referenced table 'parent'";
    // DROP TABLE: a table that a foreign key refers to is not dropped.
    QTest::newRow("referenced table is not dropped")
        << false << 1252 << kParentAndChild << "DROP TABLE child;"
        << "DROP TABLE parent;"
        << "referenced by a FOREIGN KEY constraint";
    // Collation and Unicode support: a case-sensitive collation tells names apart by case.
    QTest::newRow("table names by case") << true << 1252 << "CREATE TABLE Devices (id INT);"
                                         << "SELECT id FROM Devices;"
                                         << "SELECT id FROM devices;"
                                         << "Invalid object name 'devices'.";
    QTest::newRow("column names by case") << true << 1252 << "CREATE TABLE Devices (id INT);"
                                          << "SELECT id FROM Devices WHERE id = 1;"
                                          << "SELECT id FROM Devices WHERE ID = 1;"
                                          << "Invalid column name 'ID'.";
    QTest::newRow("names by case behind a subquery")
        << true << 1252 << "CREATE TABLE Devices (id INT); INSERT INTO Devices (id) VALUES (1);"
        << "SELECT id FROM Devices WHERE id = (SELECT id FROM Devices WHERE id = 1);"
        << "SELECT id FROM Devices WHERE id = (SELECT id FROM devices WHERE id = 1);"
        << "Invalid object name 'devices'.";
    // Subqueries: a subquery after = returns at most one value.
    QTest::newRow("subquery after = returns one value")
        << false << 1252
        << "CREATE TABLE t (id INT); INSERT INTO t (id) VALUES (1); INSERT INTO t (id) VALUES (2);"
        << "SELECT id FROM t WHERE id = (SELECT id FROM t WHERE id = 2);"
        << "SELECT id FROM t WHERE id = (SELECT id FROM t);"
        << "Subquery returned more than 1 value.";
    // time: a text that is no time of day does not convert.
    QTest::newRow("text that is no time") << false << 1252 << "CREATE TABLE t (at TIME);"
                                          << "INSERT INTO t (at) VALUES ('09:05:07');"
                                          << "INSERT INTO t (at) VALUES ('half past nine');"
                                          << "Conversion failed";
    // DATEDIFF: the seconds between two times, here within a day; a text that is no time does
    // not convert.
    QTest::newRow("DATEDIFF of times in seconds")
        << false << 1252
        << "CREATE TABLE t (at TIME, o INT); INSERT INTO t (at, o) VALUES ('01:00:05', 3600);"
        << "SELECT o FROM t WHERE (DATEDIFF(SECOND, '00:00:00', at) - o) = 5;"
        << "SELECT o FROM t WHERE DATEDIFF(SECOND, '00:00:00', 'half past nine') = 5;"
        << "Conversion failed";
    // int: a text that is no number does not convert.
    QTest::newRow("text that is no number")
        << false << 1252 << "CREATE TABLE t (n INT);"
        << "INSERT INTO t (n) VALUES ('42');"
        << "INSERT INTO t (n) VALUES ('forty-two');"
        << "Conversion failed when converting the varchar value 'forty-two' to data type int.";
    // ALTER TABLE, ALTER COLUMN: a column used in a primary key or a reference is not changed.
    QTest::newRow("column of a key is not altered")
        << false << 1252 << "CREATE TABLE t (id INT NOT NULL PRIMARY KEY, note VARCHAR(10));"
        << "ALTER TABLE t ALTER COLUMN note VARCHAR(20) NULL;"
        << "ALTER TABLE t ALTER COLUMN id BIGINT NOT NULL;"
        << "is dependent on column 'id'";
    // ALTER TABLE, ALTER COLUMN: changing the length of a variable-length column used in a
    // UNIQUE constraint is allowed, not its type.
    QTest::newRow("column of a UNIQUE constraint grows")
        << false << 1252 << "CREATE TABLE t (code VARCHAR(10) UNIQUE);"
        << "ALTER TABLE t ALTER COLUMN code VARCHAR(20) NULL;"
        << "ALTER TABLE t ALTER COLUMN code INT NULL;"
        << "is dependent on column 'code'";
    // ALTER TABLE, ALTER COLUMN: a column in an index changes only as a varchar of the same
    // type whose new size is equal to or larger than the old.
    QTest::newRow("column of an index grows, never shrinks")
        << false << 1252 << "CREATE TABLE t (code VARCHAR(10)); CREATE INDEX t_code ON t (code);"
        << "ALTER TABLE t ALTER COLUMN code VARCHAR(20) NULL;"
        << "ALTER TABLE t ALTER COLUMN code VARCHAR(5) NULL;"
        << "The index 't_code' is dependent on column 'code'";
    // ALTER TABLE, ALTER COLUMN: a column with a default definition may change its length, not
    // its type (Msg 5074).
    QTest::newRow("column with a default keeps its type")
        << false << 1252
        << "CREATE TABLE t (limitText VARCHAR(10) DEFAULT '0.05', n INT DEFAULT 0);"
        << "ALTER TABLE t ALTER COLUMN limitText VARCHAR(50) NOT NULL;"
        << "ALTER TABLE t ALTER COLUMN n BIGINT NULL;"
        << "The object 'DF__t__n' is dependent on column 'n'";
    // ALTER TABLE, WITH CHECK | WITH NOCHECK: a key switched on again without WITH CHECK reads
    // no stored row, and is not trusted; adding a column reads no key.
    const QString orphan = QString(kParentAndChild)
                           + "ALTER TABLE child NOCHECK CONSTRAINT ALL;"
                             "INSERT INTO child (id, parentId) VALUES (2, 9);"
                             "ALTER TABLE child CHECK CONSTRAINT ALL;";
    QTest::newRow("stored rows are checked against a key WITH CHECK alone")
        << false << 1252 << orphan << "ALTER TABLE child ADD note VARCHAR(10);"
        << "ALTER TABLE child WITH CHECK CHECK CONSTRAINT ALL;"
        << "The ALTER TABLE statement conflicted with the FOREIGN KEY constraint";
    // Disable foreign key constraints: an enabled key checks each row written under it.
    QTest::newRow("an untrusted key checks what is written under it")
        << false << 1252 << orphan + "ALTER TABLE child ADD note VARCHAR(10);"
        << "UPDATE child SET note = 'kept' WHERE id = 2;"
        << "UPDATE child SET parentId = 8 WHERE id = 1;"
        << "The UPDATE statement conflicted with the FOREIGN KEY constraint";
    // datetimeoffset: values are compared as moments, whatever their offsets: one moment
    // written with two offsets is one key.
    QTest::newRow("DATETIMEOFFSET values are moments")
        << false << 1252
        << "CREATE TABLE t (at DATETIMEOFFSET); CREATE UNIQUE INDEX t_at ON t (at);"
           "INSERT INTO t (at) VALUES ('2024-01-10T09:00:00+11:00');"
        << "INSERT INTO t (at) VALUES ('2024-01-10T09:00:00+00:00');"
        << "INSERT INTO t (at) VALUES ('2024-01-09T22:00:00+00:00');"
        << "with unique index 't_at'";
    // ALTER TABLE, ADD: a NOT NULL column needs a default on a table with rows.
    QTest::newRow("NOT NULL column added with a default")
        << false << 1252 << "CREATE TABLE t (id INT); INSERT INTO t (id) VALUES (1);"
        << "ALTER TABLE t ADD n INT NOT NULL DEFAULT 0;"
        << "ALTER TABLE t ADD m INT NOT NULL;"
        << "ALTER TABLE only allows columns to be added that can contain nulls";
    // TOP: the server limits rows with TOP, and knows no LIMIT.
    QTest::newRow("TOP, not LIMIT") << false << 1252 << "CREATE TABLE t (id INT);"
                                    << "SELECT TOP 1 id FROM t;"
                                    << "SELECT id FROM t LIMIT 1;"
                                    << "Incorrect syntax near 'LIMIT'.";
    // INSERT: there is no INSERT OR IGNORE.
    QTest::newRow("no INSERT OR") << false << 1252 << "CREATE TABLE t (id INT);"
                                  << "INSERT INTO t (id) VALUES (1);"
                                  << "INSERT OR IGNORE INTO t (id) VALUES (1);"
                                  << "Incorrect syntax near 'OR'.";
    // CREATE INDEX: there is no IF NOT EXISTS.
    QTest::newRow("no CREATE INDEX IF NOT EXISTS") << false << 1252 << "CREATE TABLE t (id INT);"
                                                   << "CREATE INDEX t_id ON t (id);"
                                                   << "CREATE INDEX IF NOT EXISTS t_id ON t (id);"
                                                   << "Incorrect syntax near 'IF'.";
    // SELECT - ORDER BY Clause: OFFSET and FETCH need ORDER BY.
    QTest::newRow("OFFSET needs ORDER BY")
        << false << 1252 << "CREATE TABLE t (id INT);"
        << "SELECT id FROM t ORDER BY id OFFSET 0 ROWS FETCH NEXT 1 ROWS ONLY;"
        << "SELECT id FROM t OFFSET 0 ROWS FETCH NEXT 1 ROWS ONLY;"
        << "Incorrect syntax near 'OFFSET'.";
}

void TestServerModel::ruleAcceptsAndRefusesAsTheServer()
{
    QFETCH(bool, caseSensitive);
    QFETCH(int, codePage);
    QFETCH(QString, setup);
    QFETCH(QString, accepted);
    QFETCH(QString, refused);
    QFETCH(QString, error);

    for (const bool refusing : {false, true}) {
        TServerModel model;
        model.caseSensitive = caseSensitive;
        model.codePage = codePage;
        QVERIFY(Setup(model, setup));
        const QMap<QString, TServerTable> before = model.tables;
        const TServerAnswer answer = model.Run(refusing ? refused : accepted);
        if (!refusing) {
            QVERIFY2(answer.kind == TServerAnswer::Done, qPrintable(answer.error));
            continue;
        }
        QVERIFY(answer.kind == TServerAnswer::Refused || answer.kind == TServerAnswer::Syntax);
        QVERIFY2(answer.error.contains(error), qPrintable(answer.error));
        if (refused.count(';') == 1) {
            // A statement that is refused changes nothing.
            QCOMPARE(model.tables.keys(), before.keys());
            for (const QString &table : before.keys()) {
                QCOMPARE(model.tables.value(table).rows, before.value(table).rows);
            }
        }
    }
}

void TestServerModel::textsCompareWithoutTheirTrailingBlanks_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<bool>("found");

    // How SQL Server compares strings with trailing spaces: "=" pads the shorter text.
    QTest::newRow("= with blanks after the value") << "name = 'ab  '" << true;
    QTest::newRow("<> with blanks after the value") << "name <> 'ab '" << false;
    QTest::newRow("stored blanks") << "note = 'x'" << true;
    // LIKE: the blanks after the value are ignored, those of the pattern are not.
    QTest::newRow("LIKE against a value with blanks") << "note LIKE 'x'" << true;
    QTest::newRow("LIKE with blanks in its pattern") << "name LIKE 'ab '" << false;
    QTest::newRow("blanks before count") << "name = ' ab'" << false;
}

void TestServerModel::textsCompareWithoutTheirTrailingBlanks()
{
    QFETCH(QString, condition);
    QFETCH(bool, found);
    TServerModel model;
    QVERIFY(Setup(model, "CREATE TABLE t (name VARCHAR(10), note VARCHAR(10));"
                         "INSERT INTO t (name, note) VALUES ('ab', 'x   ');"));
    const TServerAnswer answer = model.Run("SELECT name FROM t WHERE " + condition + ";");
    QVERIFY2(answer.kind == TServerAnswer::Done, qPrintable(answer.error));
    QCOMPARE(answer.rows.size(), found ? 1 : 0);
}

void TestServerModel::textOutsideTheCodePageIsStoredAsQuestionMarks()
{
    const QString text = QString::fromUtf8("\xC3\xA9t\xC3\xA9 \xCE\xA9\xF0\x9F\x98\x80");
    for (const int codePage : {1252, 65001}) {
        TServerModel model;
        model.codePage = codePage;
        QVERIFY(Setup(model, "CREATE TABLE t (name VARCHAR(20));"));
        QVERIFY(model.Run("INSERT INTO t (name) VALUES (?);", {text}).kind == TServerAnswer::Done);
        const TServerAnswer read = model.Run("SELECT name FROM t;");
        QCOMPARE(read.rows.value(0).value(0).toString(),
                 codePage == 65001 ? text : QString::fromUtf8("\xC3\xA9t\xC3\xA9 ??"));
    }
}

void TestServerModel::referencesCascadeOrLoseTheirParent()
{
    TServerModel model;
    QVERIFY(Setup(model,
                  "CREATE TABLE parent (id INT NOT NULL PRIMARY KEY);"
                  "CREATE TABLE photos (id INT, parentId INT REFERENCES parent (id) ON DELETE "
                  "CASCADE ON UPDATE CASCADE);"
                  "CREATE TABLE notes (id INT, parentId INT REFERENCES parent (id) ON DELETE SET "
                  "NULL ON UPDATE SET NULL);"
                  "INSERT INTO parent (id) VALUES (1); INSERT INTO parent (id) VALUES (2);"
                  "INSERT INTO photos (id, parentId) VALUES (10, 1);"
                  "INSERT INTO photos (id, parentId) VALUES (20, 2);"
                  "INSERT INTO notes (id, parentId) VALUES (30, 1);"));
    const TServerAnswer deleted = model.Run("DELETE FROM parent WHERE id = 1;");
    QVERIFY2(deleted.kind == TServerAnswer::Done, qPrintable(deleted.error));
    QCOMPARE(deleted.affected, 1);
    QCOMPARE(model.Table("photos")->rows.size(), 1);
    QCOMPARE(model.Table("photos")->rows.first().value("id").toInt(), 20);
    QVERIFY(model.Table("notes")->rows.first().value("parentId").isNull());
}

// SCOPE_IDENTITY() is the key of the batch's own insert; @@IDENTITY that of the trigger's.
void TestServerModel::batchEndsInTheKeyOfItsOwnInsert()
{
    TServerModel model;
    QVERIFY(Setup(model,
                  "CREATE TABLE t (id BIGINT NOT NULL IDENTITY(1,1) PRIMARY KEY, name "
                  "VARCHAR(10));"
                  "CREATE TABLE audit (auditId BIGINT NOT NULL IDENTITY(1,1) PRIMARY KEY);"));
    model.Table("audit")->nextIdentity = 500;
    model.auditTriggers.insert("t", "audit");
    const QVector<TServerAnswer> answers = model.RunBatch(
        "INSERT INTO t (name) VALUES (?); SELECT CAST(SCOPE_IDENTITY() AS BIGINT) AS k;", {"a"});
    QCOMPARE(answers.size(), 3);
    QCOMPARE(answers.at(0).affected, 1); // the trigger's row
    QCOMPARE(answers.at(1).affected, 1);
    QVERIFY(answers.at(2).IsSelect());
    QCOMPARE(answers.at(2).rows.value(0).value(0).toLongLong(), 1);
    QCOMPARE(model.sessionIdentity.toLongLong(), 500);
}

void TestServerModel::triggerCountComesBeforeTheStatementsOwn_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<int>("deleted");

    QTest::newRow("rows deleted") << "id > 1" << 2;
    // CREATE TRIGGER: a trigger fires once per statement, whether rows were changed or not.
    QTest::newRow("no row deleted") << "id > 9" << 0;
}

// A delete trigger without SET NOCOUNT ON, such as another program's audit: its count first.
void TestServerModel::triggerCountComesBeforeTheStatementsOwn()
{
    QFETCH(QString, condition);
    QFETCH(int, deleted);
    TServerModel model;
    QVERIFY(Setup(model, "CREATE TABLE t (id INT NOT NULL PRIMARY KEY);"
                         "CREATE TABLE audit (auditId BIGINT NOT NULL IDENTITY(1,1) PRIMARY KEY);"
                         "INSERT INTO t (id) VALUES (1); INSERT INTO t (id) VALUES (2);"
                         "INSERT INTO t (id) VALUES (3);"));
    model.deleteTriggers.insert("t", "audit");
    const QVector<TServerAnswer> answers
        = model.RunBatch("DELETE FROM t WHERE " + condition + ";", {});
    QCOMPARE(answers.size(), 2);
    QCOMPARE(answers.at(0).affected, 1);
    QCOMPARE(answers.at(1).affected, deleted);
    QCOMPARE(model.Table("t")->rows.size(), 3 - deleted);
    QCOMPARE(model.Table("audit")->rows.size(), 1);
}

void TestServerModel::momentsCompareWhateverTheirOffsets_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<int>("found");

    // Stored: 09:00 at +11:00 on the 10th, 22:00 on the 9th in UTC.
    QTest::newRow("a date is its midnight in UTC") << "at <= '2024-01-10'" << 1;
    QTest::newRow("before the stored moment") << "at < '2024-01-09T21:59:59+00:00'" << 0;
    QTest::newRow("the same moment at another offset") << "at = '2024-01-09T17:00:00-05:00'" << 1;
    QTest::newRow("later as text, earlier as a moment") << "at < '2024-01-10T08:00:00+00:00'" << 1;
}

void TestServerModel::momentsCompareWhateverTheirOffsets()
{
    QFETCH(QString, condition);
    QFETCH(int, found);
    TServerModel model;
    QVERIFY(Setup(model, "CREATE TABLE t (at DATETIMEOFFSET);"
                         "INSERT INTO t (at) VALUES ('2024-01-10T09:00:00+11:00');"));
    const TServerAnswer answer = model.Run("SELECT at FROM t WHERE " + condition + ";");
    QVERIFY2(answer.kind == TServerAnswer::Done, qPrintable(answer.error));
    QCOMPARE(answer.rows.size(), found);
}

namespace {

// The statement run on the connection: its error, none when it ran.
QSqlError Run(QSqlDatabase db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query(db);
    query.prepare(sql);
    for (const QVariant &value : values) {
        query.addBindValue(value);
    }
    query.exec();
    return query.lastError();
}

const char *const kTwoTables = "CREATE TABLE t (id INT NOT NULL PRIMARY KEY, n INT);"
                               "CREATE TABLE u (id INT NOT NULL PRIMARY KEY, m INT);"
                               "INSERT INTO t (id, n) VALUES (1, 1); INSERT INTO u (id, m) VALUES "
                               "(1, 1);";

} // namespace

void TestServerModel::sessionLockRuleAsTheServer_data()
{
    QTest::addColumn<QStringList>("holder");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("code");

    // SET LOCK_TIMEOUT, Transaction locking: rows an open transaction changed are held until it
    // ends; a read under READ COMMITTED waits for them, and 1222 ends the wait.
    QTest::newRow("a change in progress holds what it changed")
        << QStringList{"UPDATE t SET n = 2 WHERE id = 1;"} << "SELECT m FROM u;"
        << "SELECT n FROM t;"
        << ""
        << "1222";
    // Table hints: UPDLOCK readers share with plain readers and exclude one another.
    QTest::newRow("update locks exclude one another")
        << QStringList{"SELECT n FROM t WITH (UPDLOCK, HOLDLOCK);"} << "SELECT n FROM t;"
        << "SELECT n FROM t WITH (UPDLOCK, HOLDLOCK);"
        << ""
        << "1222";
    // A DML statement ended by an error is followed by 3621, whose code Qt's plugin keeps.
    QTest::newRow("a write that waits out its time-out is terminated")
        << QStringList{"UPDATE t SET n = 2 WHERE id = 1;"} << "UPDATE u SET m = 2 WHERE id = 1;"
        << "DELETE FROM t WHERE id = 1;"
        << ""
        << "3621";
    QTest::newRow("a table made in an open transaction")
        << QStringList{"CREATE TABLE v (id INT);"} << "SELECT id FROM t;"
        << "SELECT id FROM v;"
        << ""
        << "1222";
    QTest::newRow("the catalogue waits for a table made in an open transaction")
        << QStringList{"CREATE TABLE v (id INT);"}
        << "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE = 'BASE TABLE' AND "
           "TABLE_NAME = ?;"
        << "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE = 'BASE TABLE' AND "
           "TABLE_NAME = ?;"
        << "v"
        << "1222";
}

// Each session holds its own locks: another session's statement that needs them waits its lock
// time-out and fails, one that does not runs at once, and both run once the holder commits.
void TestServerModel::sessionLockRuleAsTheServer()
{
    QFETCH(QStringList, holder);
    QFETCH(QString, accepted);
    QFETCH(QString, refused);
    QFETCH(QString, table);
    QFETCH(QString, code);

    TRecordingServer &server = TRecordingServer::Instance();
    QVERIFY(Setup(server.model, kTwoTables));
    TOtherConnection holding(QStringLiteral("holding"));
    TOtherConnection waiting(QStringLiteral("waiting"));
    QVERIFY(waiting.Run("SET LOCK_TIMEOUT 5000;").isEmpty());
    QVERIFY(holding.Begin());
    for (const QString &statement : holder) {
        QCOMPARE(holding.Run(statement), QString());
    }
    // Its own locks keep no statement of the holder's waiting.
    QCOMPARE(holding.Run(refused, table.isEmpty() ? QVariantList() : QVariantList{table}),
             QString());

    const QVariantList values = table.isEmpty() ? QVariantList() : QVariantList{"t"};
    QCOMPARE(Run(waiting.Database(), accepted, values).type(), QSqlError::NoError);
    QCOMPARE(server.clockMs, qint64(0));
    const QVariantList held = table.isEmpty() ? QVariantList() : QVariantList{table};
    const QSqlError error = Run(waiting.Database(), refused, held);
    QVERIFY2(error.databaseText().contains("Lock request time out period exceeded."),
             qPrintable(error.databaseText()));
    QCOMPARE(error.nativeErrorCode(), code);
    QCOMPARE(server.clockMs, qint64(5000));

    QVERIFY(holding.Commit());
    QCOMPARE(Run(waiting.Database(), refused, held).type(), QSqlError::NoError);
    QCOMPARE(server.clockMs, qint64(5000));
}

void TestServerModel::lockTimeOutDecidesHowLongAStatementWaits_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<bool>("waitsWithoutEnd");

    // SET LOCK_TIMEOUT: -1, the default, waits without end; 0 does not wait at all.
    QTest::newRow("none set") << -1 << true;
    QTest::newRow("no wait") << 0 << false;
    QTest::newRow("a quarter second") << 250 << false;
    QTest::newRow("the program's own") << 5000 << false;
}

void TestServerModel::lockTimeOutDecidesHowLongAStatementWaits()
{
    QFETCH(int, timeout);
    QFETCH(bool, waitsWithoutEnd);
    TRecordingServer &server = TRecordingServer::Instance();
    QVERIFY(Setup(server.model, kTwoTables));
    QStringList reported;
    server.onUnmodelled = [&](const QString &text) { reported << text; };
    TOtherConnection holding(QStringLiteral("holding"));
    TOtherConnection waiting(QStringLiteral("waiting"));
    if (timeout >= 0) {
        QVERIFY(waiting.Run(QString("SET LOCK_TIMEOUT %1;").arg(timeout)).isEmpty());
    }
    QVERIFY(holding.HoldRows("t", "n"));

    const QSqlError error = Run(waiting.Database(), "SELECT n FROM t;");
    QVERIFY(error.type() != QSqlError::NoError);
    if (waitsWithoutEnd) {
        QCOMPARE(reported.size(), 1);
        QVERIFY2(reported.first().contains("wait without end"), qPrintable(reported.first()));
        QCOMPARE(server.clockMs, qint64(0));
    } else {
        QCOMPARE(reported, QStringList());
        QCOMPARE(error.nativeErrorCode(), QString("1222"));
        QCOMPARE(server.clockMs, qint64(timeout));
    }
}

// A session of another thread can end its transaction while this one waits: the wait ends
// then, well within its time-out.
void TestServerModel::waitEndsWhenTheHolderEndsOnAnotherThread()
{
    TRecordingServer &server = TRecordingServer::Instance();
    QVERIFY(Setup(server.model, kTwoTables));
    TOtherConnection holding(QStringLiteral("holding"));
    QVERIFY(holding.HoldRows("t", "n"));
    QSemaphore waitingStarted;
    server.onWait = [&](int, int) { waitingStarted.release(); };

    QString read;
    std::thread reader([&] {
        {
            TOtherConnection reading(QStringLiteral("reading"));
            read = reading.Run("SET LOCK_TIMEOUT 120000;") + reading.Run("SELECT n FROM t;");
        }
    });
    const bool waited = waitingStarted.tryAcquire(1, 30000 * KestrovaTest::Patience());
    QVERIFY(holding.Commit());
    reader.join();
    QVERIFY(waited);
    QCOMPARE(read, QString());
    QCOMPARE(server.unmodelled, QStringList());
    QVERIFY2(server.clockMs < 120000, qPrintable(QString::number(server.clockMs)));
}

void TestServerModel::lockTimeOutIsWrittenInTheSessionsLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");

    // SET LANGUAGE: the session's messages in that language from then on.
    QTest::newRow("the login's") << "" << QString::fromUtf8("Die Anweisung wurde beendet.");
    QTest::newRow("set for the session") << "us_english"
                                         << "The statement has been terminated.";
}

void TestServerModel::lockTimeOutIsWrittenInTheSessionsLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, text);
    TRecordingServer &server = TRecordingServer::Instance();
    server.loginLanguage = QStringLiteral("Deutsch");
    QVERIFY(Setup(server.model, kTwoTables));
    TOtherConnection holding(QStringLiteral("holding"));
    TOtherConnection waiting(QStringLiteral("waiting"));
    QVERIFY(waiting.Run("SET LOCK_TIMEOUT 0;").isEmpty());
    // Only a language the server has is taken.
    QVERIFY(waiting.Run("SET LANGUAGE Klingon;").contains("is not an officially supported"));
    if (!language.isEmpty()) {
        QCOMPARE(waiting.Run("SET LANGUAGE " + language + ";"), QString());
    }
    QVERIFY(holding.HoldRows("t", "n"));
    const QSqlError error = Run(waiting.Database(), "UPDATE t SET n = 3 WHERE id = 1;");
    QVERIFY2(error.databaseText().endsWith(text), qPrintable(error.databaseText()));
    QCOMPARE(error.nativeErrorCode(), QString("3621"));
}

void TestServerModel::statementNotFollowedFailsTheTestThatSentIt_data()
{
    QTest::addColumn<QString>("statement");

    QTest::newRow("procedure over every table")
        << "EXEC sp_msforeachtable \"ALTER TABLE ? NOCHECK CONSTRAINT all\"";
    QTest::newRow("join") << "SELECT l.id FROM t l LEFT OUTER JOIN t i ON l.id = i.id";
    QTest::newRow("function") << "SELECT id FROM t WHERE DATEADD(day, 1, id) > 0";
    QTest::newRow("SQLite's paging") << "SELECT id FROM t LIMIT 1";
    QTest::newRow("derived table") << "SELECT n FROM (SELECT id AS n FROM t) d";
}

void TestServerModel::statementNotFollowedFailsTheTestThatSentIt()
{
    QFETCH(QString, statement);
    QSqlDatabase db = QSqlDatabase::addDatabase("QODBC", "standin");
    {
        QVERIFY(db.open());
        QSqlQuery create(db);
        QVERIFY(create.exec("CREATE TABLE t (id INT)"));
        QSqlQuery query(db);
        QEXPECT_FAIL("", "the stand-in fails the test that sends what it does not follow",
                     Continue);
        const bool ran = query.exec(statement);
        QVERIFY(!ran);
        QCOMPARE(TRecordingServer::Instance().unmodelled, QStringList{statement});
        db.close();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("standin");
}

QTEST_GUILESS_MAIN(TestServerModel)
#include "tst_servermodel.moc"

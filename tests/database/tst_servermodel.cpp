#include "recordingserver.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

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
    void statementNotFollowedFailsTheTestThatSentIt_data();
    void statementNotFollowedFailsTheTestThatSentIt();
};

void TestServerModel::initTestCase()
{
    QSqlDatabase::registerSqlDriver("QODBC", new QSqlDriverCreator<TRecordingDriver>);
}

void TestServerModel::init()
{
    TRecordingServer::Instance() = TRecordingServer();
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
    // ALTER TABLE, ALTER COLUMN: a column that a constraint uses is not changed.
    QTest::newRow("column of a constraint is not altered")
        << false << 1252 << "CREATE TABLE t (code VARCHAR(10) UNIQUE, note VARCHAR(10));"
        << "ALTER TABLE t ALTER COLUMN note VARCHAR(20) NULL;"
        << "ALTER TABLE t ALTER COLUMN code VARCHAR(20) NULL;"
        << "is dependent on column 'code'";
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
    QCOMPARE(answers.at(0).affected, 1);
    QCOMPARE(answers.at(1).affected, 1); // the trigger's row
    QVERIFY(answers.at(2).IsSelect());
    QCOMPARE(answers.at(2).rows.value(0).value(0).toLongLong(), 1);
    QCOMPARE(model.sessionIdentity.toLongLong(), 500);
}

void TestServerModel::statementNotFollowedFailsTheTestThatSentIt_data()
{
    QTest::addColumn<QString>("statement");

    QTest::newRow("procedure over every table")
        << "EXEC sp_msforeachtable \"ALTER TABLE ? NOCHECK CONSTRAINT all\"";
    QTest::newRow("join") << "SELECT l.id FROM t l LEFT OUTER JOIN t i ON l.id = i.id";
    QTest::newRow("function") << "SELECT id FROM t WHERE DATEADD(day, 1, id) > 0";
    QTest::newRow("SQLite's paging") << "SELECT id FROM t LIMIT 1";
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

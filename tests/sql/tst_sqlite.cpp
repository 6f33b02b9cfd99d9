/*
 * Runs the SQLite dialect class against a fresh database file for each data row of each test.
 * Before a run init() opens the connection; afterwards cleanup() closes it and has the file's
 * integrity checked. Some tests compare generated SQL text, others execute it and read the outcome
 * through the sqlite3 program, which sees just what has reached the file. A _data function fills a
 * table whose rows are handed one at a time to the test of the same name, and the table
 * definitions come from one helper keyed by table name.
 */
#include "sql/TNVXSQLite.h"

#include "sql/TNVXSQLInsert.h"

#include "tests/support/sqlfixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

// The SQLite dialect: its DDL words and texts, and its behaviour on real
// files, checked from outside with the sqlite3 program.
class TestSqlite : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typeWords_data();
    void typeWords();
    void constraintWords_data();
    void constraintWords();
    void limitClause_data();
    void limitClause();
    void createTableSql_data();
    void createTableSql();

    void pagingReturnsTheRequestedRows_data();
    void pagingReturnsTheRequestedRows();
    void limitMinusOneIsNotCapped();
    void querySizeKeepsThePosition_data();
    void querySizeKeepsThePosition();
    void foreignKeysAreOnOnlyWhenSwitchedOn();
    void transactionLocksOutOtherConnections();
    void tablesFromDefinitionsSurviveAlterRenameAndCopy();
    void preparedInsertBindsValuesAsQtsDriverDoes_data();
    void preparedInsertBindsValuesAsQtsDriverDoes();
    void newDatabaseTakesItsFolderPrivacy_data();
    void newDatabaseTakesItsFolderPrivacy();

private:
    // Declared before sql and so destroyed after it: the connection is closed before the folder
    // and its files are removed.
    QTemporaryDir dir;
    // Set anew by init(); cleanup() and the outside checks read the same path.
    QString file;
    // Empty between tests. A test may reset it early to close the connection before it looks at
    // the file.
    std::unique_ptr<TNVXSQLite> sql;
};

// First forms of tables of the application database, and a few faulty ones.
static TNVXSQLTable Definition(const QString &name)
{
    // A name without a branch below gives a table with no columns, which the "Empty" case relies
    // on.
    TNVXSQLTable t(name);
    if (name == "Devices") {
        // The arguments are name, type, flags and size, then default and constraint text. Type 1
        // with flags 5 (1 not null + 4 auto-increment) becomes an INTEGER NOT NULL column with
        // AUTOINCREMENT after the key words; type 5 with flags 3 and size 10 becomes VARCHAR(10)
        // NOT NULL UNIQUE.
        t.AddColumn(TNVXSQLColumn("DevicesID", 1, 5));
        t.AddColumn(TNVXSQLColumn("serial", 5, 3, 10));
        t.AddColumn(TNVXSQLColumn("connected", 2, 1));
        t.AddColumn(TNVXSQLColumn("lastUpdated", 9));
        t.SetPrimaryKey({"DevicesID"});
    } else if (name == "Location") {
        t.AddColumn(TNVXSQLColumn("LocationID", 1, 5));
        t.AddColumn(TNVXSQLColumn("name", 5, 0, 100));
        // The key differs in case from the column LocationID and must still be matched to it.
        t.SetPrimaryKey({"locationid"});
    } else if (name == "DeviceLocations") {
        t.AddColumn(TNVXSQLColumn("DevicesID", 1, 3));
        t.AddColumn(TNVXSQLColumn("LocationID", 1));
        t.SetPrimaryKey({"DevicesID", "LocationID"});
        // The last two numbers are the delete and the update action: 3 is written CASCADE, 0
        // RESTRICT.
        t.AddForeignKey(TNVXSQLForeignKey("DevicesID", "Devices", "DevicesID", 3, 3));
        t.AddForeignKey(TNVXSQLForeignKey("LocationID", "Location", "LocationID", 0, 0));
    } else if (name == "Info") {
        t.AddColumn(TNVXSQLColumn("InfoID", 0, 1, 0, "1", "CHECK (InfoID = 1) "));
        t.AddColumn(TNVXSQLColumn("Modified", 2, 0, 0, "0"));
        t.AddColumn(TNVXSQLColumn("Counter", 0, 4));
    } else if (name == "BadColumn") {
        t.AddColumn(TNVXSQLColumn("a", 0));
        // Bounded text of size 0 makes CreateTableSql() refuse the column, although TypeName() by
        // itself answers VARCHAR(MAX) for it.
        t.AddColumn(TNVXSQLColumn("serial", 5, 0, 0));
    } else if (name == "BadKey") {
        t.AddColumn(TNVXSQLColumn("LocationID", 1));
        // The empty name of the referenced table is what makes this key invalid.
        t.AddForeignKey(TNVXSQLForeignKey("LocationID", "", "LocationID"));
    } else if (name == "BadWords") {
        // Type 11 and the actions 4 and -1 lie outside the known codes. They do not stop the text
        // from being built: the type gets a marker and the actions stay blank.
        t.AddColumn(TNVXSQLColumn("a", 11));
        t.AddForeignKey(TNVXSQLForeignKey("a", "Other", "b", 4, -1));
    }
    return t;
}

// Qt Test calls this before every data row, not just once per test function, so rows cannot see
// each other's tables.
void TestSqlite::init()
{
    QVERIFY(dir.isValid());
    file = dir.filePath(QString("%1.db").arg(QTest::currentTestFunction()));
    // The file is named after the function alone, so all its rows share one path. Without the
    // removal the second row's CREATE TABLE would meet the table left by the first.
    QFile::remove(file);
    sql.reset(new TNVXSQLite(SqliteSettings(file)));
    QVERIFY(sql->EnsureOpen().IsOk());
}

void TestSqlite::cleanup()
{
    // Closed first, so that the sqlite3 program meets no lock or open transaction of this
    // connection. For a test that has already reset the pointer this does nothing.
    sql.reset();
    if (QFile::exists(file)) {
        QCOMPARE(Sqlite3(file, "PRAGMA integrity_check;"), QString("ok"));
    }
}

void TestSqlite::typeWords_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("word");

    QTest::newRow("integer") << 0 << 0 << "INTEGER";
    QTest::newRow("64-bit integer") << 1 << 0 << "INTEGER";
    QTest::newRow("boolean") << 2 << 0 << "BOOLEAN";
    QTest::newRow("real") << 3 << 0 << "REAL";
    // Unbounded text ignores the size: 50 leaves no trace in the word.
    QTest::newRow("text") << 4 << 50 << "TEXT";
    QTest::newRow("bounded text") << 5 << 100 << "VARCHAR(100)";
    QTest::newRow("bounded text without size") << 5 << 0 << "VARCHAR(MAX)";
    QTest::newRow("blob") << 6 << 0 << "BLOB";
    QTest::newRow("date") << 7 << 0 << "DATE";
    QTest::newRow("time") << 8 << 0 << "TIME";
    QTest::newRow("date-time") << 9 << 0 << "DATETIME";
    // The known types run from 0 to 9; one step past either end gives the marker instead of an
    // error.
    QTest::newRow("not a type") << 10 << 0 << "****UNKNOWN DATA TYPE****";
    QTest::newRow("negative") << -1 << 0 << "****UNKNOWN DATA TYPE****";
}

void TestSqlite::typeWords()
{
    QFETCH(int, type);
    QFETCH(int, size);
    QFETCH(QString, word);
    QCOMPARE(sql->TypeName(type, size), word);
}

void TestSqlite::constraintWords_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("word");

    QTest::newRow("not null") << 1 << " NOT NULL ";
    // The bits are 1 not null, 2 unique and 4 auto-increment. ConstraintText() gives one word,
    // that of the lowest known bit: 3 is 1 + 2 and gives NOT NULL, 6 is 2 + 4 and gives UNIQUE.
    QTest::newRow("lowest bit decides") << 3 << " NOT NULL ";
    QTest::newRow("unique") << 6 << " UNIQUE ";
    QTest::newRow("auto-increment") << 4 << " AUTOINCREMENT ";
    QTest::newRow("unknown bit") << 8 << "";
}

void TestSqlite::constraintWords()
{
    QFETCH(int, flags);
    QFETCH(QString, word);
    QCOMPARE(sql->ConstraintText(flags), word);
    // 15 sets bits 1, 2, 4 and 8. ConstraintWords() lists a word for each known bit from the
    // lowest up, and 8 adds nothing.
    QCOMPARE(sql->ConstraintWords(15), QStringList({" NOT NULL ", " UNIQUE ", " AUTOINCREMENT "}));
    // 0xFFFD has every one of the low 16 bits except 2, unique: SQLite's ALTER TABLE refuses to
    // add a UNIQUE column, so that flag has to be dropped there.
    QCOMPARE(sql->AddColumnFlagMask(), 0xFFFD);
}

void TestSqlite::limitClause_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("clause");

    // A negative number means "not given"; zero is a real limit and is written out.
    QTest::newRow("neither") << -1 << -1 << "";
    QTest::newRow("limit alone") << 10 << -1 << " LIMIT 10 ";
    QTest::newRow("zero rows") << 0 << -1 << " LIMIT 0 ";
    QTest::newRow("limit and offset") << 20 << 40 << " LIMIT 20  OFFSET 40 ";
    // SQLite's grammar has no OFFSET without LIMIT, so a limit of -1, which SQLite takes as
    // unbounded, stands in front.
    QTest::newRow("offset alone keeps every row") << -1 << 0 << " LIMIT -1  OFFSET 0 ";
}

void TestSqlite::limitClause()
{
    QFETCH(int, limit);
    QFETCH(int, offset);
    QFETCH(QString, clause);
    QCOMPARE(sql->LimitClause(limit, offset), clause);
}

void TestSqlite::createTableSql_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("text");

    // The comparison is exact, blanks included. AUTOINCREMENT comes after PRIMARY KEY because
    // SQLite accepts it nowhere else in a column definition.
    QTest::newRow("single key with auto-increment")
        << "Devices"
        << "CREATE TABLE Devices (DevicesID INTEGER NOT NULL   PRIMARY KEY AUTOINCREMENT "
           ",serial VARCHAR(10) NOT NULL UNIQUE   ,connected BOOLEAN NOT NULL   "
           ",lastUpdated DATETIME   );";
    QTest::newRow("key named in another case")
        << "Location"
        << "CREATE TABLE Location (LocationID INTEGER NOT NULL   PRIMARY KEY AUTOINCREMENT "
           ",name VARCHAR(100)   );";
    // A key of two columns cannot be written beside either of them, so it becomes a clause of its
    // own after the last column and before the foreign keys.
    QTest::newRow("two-column key and foreign keys")
        << "DeviceLocations"
        << "CREATE TABLE DeviceLocations (DevicesID INTEGER NOT NULL UNIQUE   "
           ",LocationID INTEGER   , PRIMARY KEY (DevicesID, LocationID) "
           ",FOREIGN KEY (DevicesID) REFERENCES Devices (DevicesID) ON DELETE CASCADE ON UPDATE "
           "CASCADE "
           ",FOREIGN KEY (LocationID) REFERENCES Location (LocationID) ON DELETE RESTRICT ON "
           "UPDATE RESTRICT );";
    // Info sets no primary key, so no column here gets the key words. The default comes before the
    // column's own constraint text.
    QTest::newRow("defaults, constraint, auto-increment without key")
        << "Info"
        << "CREATE TABLE Info (InfoID INTEGER NOT NULL  DEFAULT 1  CHECK (InfoID = 1)  "
           ",Modified BOOLEAN  DEFAULT 0   ,Counter INTEGER   AUTOINCREMENT );";
    QTest::newRow("no columns") << "Empty"
                                << "CREATE TABLE Empty (";
    // The message is returned in place of a statement, through the same string, and names the
    // first column or key that was refused.
    QTest::newRow("invalid column") << "BadColumn"
                                    << "Invalid column: serial";
    QTest::newRow("invalid foreign key") << "BadKey"
                                         << "Invalid foreign key: LocationID";
    QTest::newRow("unknown words stay in the text")
        << "BadWords"
        << "CREATE TABLE BadWords (a ****UNKNOWN DATA TYPE****   "
           ",FOREIGN KEY (a) REFERENCES Other (b) ON DELETE  ON UPDATE  );";
}

void TestSqlite::createTableSql()
{
    QFETCH(QString, table);
    QFETCH(QString, text);
    QCOMPARE(sql->CreateTableSql(Definition(table)), text);
}

void TestSqlite::pagingReturnsTheRequestedRows_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("rows");

    QTest::newRow("first page") << 10 << 0 << "1,2,3,4,5,6,7,8,9,10";
    // Of 25 rows an offset of 20 leaves five, fewer than the limit of 10.
    QTest::newRow("last, short page") << 10 << 20 << "21,22,23,24,25";
    QTest::newRow("page past the end") << 10 << 30 << "";
    QTest::newRow("offset alone") << -1 << 22 << "23,24,25";
    QTest::newRow("limit alone") << 3 << -1 << "1,2,3";
    QTest::newRow("no paging")
        << -1 << -1 << "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25";
    // The limit of zero wins over the offset, and an empty list joins to an empty string, as for
    // the page past the end.
    QTest::newRow("zero rows") << 0 << 5 << "";
}

void TestSqlite::pagingReturnsTheRequestedRows()
{
    QFETCH(int, limit);
    QFETCH(int, offset);
    QFETCH(QString, rows);
    QVERIFY(sql->Execute("CREATE TABLE Numbers (n INTEGER);").IsOk());
    // The recursion starts at 1 and adds one while x is below 25, so the table holds exactly 1 to
    // 25.
    QVERIFY(sql->Execute("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                         "WHERE x < 25) INSERT INTO Numbers SELECT x FROM c;")
                .IsOk());
    // The clause begins with a blank and can be joined straight to the ORDER BY term. Without that
    // ordering SQL promises no particular rows for a page.
    QSqlQuery query
        = sql->Prepare("SELECT n FROM Numbers ORDER BY n" + sql->LimitClause(limit, offset) + ";");
    QVERIFY(TNVXSQLResult::FromExec(query).IsOk());
    QStringList found;
    while (query.next()) {
        found << query.value(0).toString();
    }
    QCOMPARE(found.join(','), rows);
}

// The limit belongs to the whole UNION ALL, not to its second half. Skipping 5 of 1,000,010 rows
// must leave 1,000,005; a -1 turned into some large but finite cap, such as a million, would show
// up as a smaller count.
void TestSqlite::limitMinusOneIsNotCapped()
{
    // 1,000,010 rows: a million from six digits crossed, and ten more.
    const TNVXSQLResult r
        = sql->SelectFirst("WITH d(x) AS (VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)) "
                           "SELECT count(*) FROM (SELECT a.x FROM d a, d b, d c, d e, d f, d g "
                           "UNION ALL SELECT x FROM d"
                           + sql->LimitClause(-1, 5) + ");");
    QVERIFY2(r.IsOk(), qPrintable(r.ErrorText()));
    QCOMPARE(r.value(0).toInt(), 1000005);
}

void TestSqlite::querySizeKeepsThePosition_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("moves");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("position");

    // Positions count from 0, so three calls of next() end on position 2, whose value is 3.
    QTest::newRow("on the third row") << 5 << 3 << 5 << 2;
    QTest::newRow("before the first row") << 5 << 0 << 5 << int(QSql::BeforeFirstRow);
    QTest::newRow("past the last row") << 5 << 6 << 5 << int(QSql::AfterLastRow);
    // With an empty result Qt's SQLite driver is already past the end after exec(), before next()
    // is called at all.
    QTest::newRow("no rows") << 0 << 0 << 0 << int(QSql::AfterLastRow);
}

void TestSqlite::querySizeKeepsThePosition()
{
    QFETCH(int, rows);
    QFETCH(int, moves);
    QFETCH(int, size);
    QFETCH(int, position);
    // The row count is a bound value, so QuerySize() has to cope with a query that has parameters,
    // not just with plain text.
    QSqlQuery query = sql->Prepare("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                   "FROM c WHERE x < 5) SELECT x FROM c WHERE x <= ?;");
    query.addBindValue(rows);
    QVERIFY(query.exec());
    // The result of next() is not looked at: in the row with 6 moves the last one is meant to run
    // off the end of 5 rows.
    for (int i = 0; i < moves; ++i) {
        query.next();
    }
    // Taken before the call, so that one comparison shows QuerySize() did not move the query and
    // the other that the test started where the row says.
    const int before = query.at();
    QCOMPARE(sql->QuerySize(query), size);
    QCOMPARE(query.at(), before);
    QCOMPARE(query.at(), position);
    // Both "outside" positions are negative and have no value to read. On a real row the value
    // must still be there: position 2 holds 3.
    if (position >= 0) {
        QCOMPARE(query.value(0).toInt(), position + 1);
    }
}

void TestSqlite::foreignKeysAreOnOnlyWhenSwitchedOn()
{
    // Asks through the connection under test, since the setting belongs to a connection and not to
    // the file.
    const auto pragma
        = [this] { return sql->SelectFirst("PRAGMA foreign_keys;").value(0).toInt(); };
    QVERIFY(sql->Execute(sql->CreateTableSql(Definition("Devices"))).IsOk());
    QVERIFY(sql->Execute(sql->CreateTableSql(Definition("Location"))).IsOk());
    QVERIFY(sql->Execute(sql->CreateTableSql(Definition("DeviceLocations"))).IsOk());
    // Devices and Location stay empty, so any row inserted here refers to parents that do not
    // exist.
    const QString orphan = "INSERT INTO DeviceLocations (DevicesID, LocationID) VALUES (?, 1);";

    QCOMPARE(pragma(), 0);
    QVERIFY(sql->Execute(orphan, {1}).IsOk());

    QVERIFY(sql->SetForeignKeys(true).IsOk());
    QCOMPARE(pragma(), 1);
    // Uses 2, not 1 again: DevicesID is unique, and a repeated 1 could be refused for that reason
    // instead of the foreign key.
    const TNVXSQLResult refused = sql->Execute(orphan, {2});
    QVERIFY(!refused.IsOk());
    QVERIFY2(refused.ErrorText().contains("FOREIGN KEY constraint failed"),
             qPrintable(refused.ErrorText()));

    QVERIFY(sql->SetForeignKeys(false).IsOk());
    QCOMPARE(pragma(), 0);

    // Every connection starts with them off.
    QVERIFY(sql->SetForeignKeys(true).IsOk());
    // Opened while the first connection has enforcement on, so a 0 here shows that the setting is
    // not carried over.
    TNVXSQLite other(SqliteSettings(file));
    QVERIFY(other.EnsureOpen().IsOk());
    QCOMPARE(other.SelectFirst("PRAGMA foreign_keys;").value(0).toInt(), 0);
    // Just the row inserted while enforcement was off is stored; the refused one left nothing.
    QCOMPARE(Sqlite3(file, "SELECT count(*) FROM DeviceLocations;"), QString("1"));
}

void TestSqlite::transactionLocksOutOtherConnections()
{
    QVERIFY(sql->Execute("CREATE TABLE t (a);").IsOk());
    QVERIFY(sql->BeginTransaction().IsOk());
    QVERIFY(sql->Execute("INSERT INTO t VALUES (1);").IsOk());
    // Even a reader is turned away. With a rollback journal a plain BEGIN and an INSERT would
    // still let others read until the commit, so BeginTransaction() has to take a stronger lock.
    QVERIFY(Sqlite3(file, "SELECT count(*) FROM t;").contains("database is locked"));
    QVERIFY(sql->Commit().IsOk());
    QCOMPARE(Sqlite3(file, "SELECT count(*) FROM t;"), QString("1"));
}

void TestSqlite::preparedInsertBindsValuesAsQtsDriverDoes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("stored"); // quote() of both, as the sqlite3 program shows them

    // A null string and an empty one must stay apart: the first is stored as NULL, the second as a
    // text of length zero, and the same holds for bytes.
    QTest::newRow("null") << QString() << QByteArray() << "NULL|NULL";
    QTest::newRow("empty") << QString("") << QByteArray("") << "''|X''";
    QTest::newRow("values") << QString("IM000101.JPG") << QByteArray("\x01\xFF", 2)
                            << "'IM000101.JPG'|X'01FF'";
}

// The insert on SQLite's own interface stores what the same insert through Qt's driver does.
void TestSqlite::preparedInsertBindsValuesAsQtsDriverDoes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, stored);
    QVERIFY(sql->Execute("CREATE TABLE t (n INTEGER, t TEXT, b BLOB);").IsOk());
    const QString insert = "INSERT INTO t (n, t, b) VALUES (?, ?, ?)";
    // The first call is virtual and reaches the SQLite class's own version; the second names the
    // base class and so bypasses the override.
    const std::unique_ptr<TNVXSQLInsert> inserts[]
        = {sql->PrepareInsert(insert), sql->TNVXSQLBase::PrepareInsert(insert)};
    for (int n = 0; n < 2; ++n) {
        // Bound over other values first: a value stays bound until bound again.
        inserts[n]->BindText(1, "before");
        // If BindText() or BindBytes() skipped a null value, "before" would end up in the row and
        // the comparison below would fail.
        inserts[n]->BindBytes(2, "before");
        inserts[n]->BindInteger(0, n);
        inserts[n]->BindText(1, text);
        inserts[n]->BindBytes(2, bytes);
        const TNVXSQLResult r = inserts[n]->Exec();
        QVERIFY2(r.IsOk(), qPrintable(r.ErrorText()));
    }
    // Ordered by n, the first line comes from the SQLite class's insert and the second from the
    // base class's. Both must equal the expected text.
    QCOMPARE(Sqlite3(file, "SELECT quote(t), quote(b) FROM t ORDER BY n;"), stored + "\n" + stored);
}

// Takes three related tables through the schema changes with foreign keys on, then closes the
// connection and checks the file from outside. DeviceName is added with flag 2, unique, which the
// mask 0xFFFD removes (2 & 0xFFFD is 0); SQLite would refuse the column otherwise.
void TestSqlite::tablesFromDefinitionsSurviveAlterRenameAndCopy()
{
    for (const char *name : {"Devices", "Location", "DeviceLocations"}) {
        const TNVXSQLResult r = sql->Execute(sql->CreateTableSql(Definition(name)));
        QVERIFY2(r.IsOk(), qPrintable(r.ErrorText()));
    }
    QVERIFY(sql->SetForeignKeys(true).IsOk());
    // SQLite keeps the text of a CREATE TABLE statement, so .schema has to give back exactly what
    // was generated.
    QCOMPARE(Sqlite3(file, ".schema Devices"), sql->CreateTableSql(Definition("Devices")));
    // SQLite lists foreign keys with the last declared first, hence LocationID before DevicesID.
    QCOMPARE(Sqlite3(file,
                     "SELECT group_concat(\"from\" || '>' || \"table\" || '.' || \"to\" || ' ' "
                     "|| on_delete || '/' || on_update, ', ') FROM pragma_foreign_key_list("
                     "'DeviceLocations');"),
             QString("LocationID>Location.LocationID RESTRICT/RESTRICT, "
                     "DevicesID>Devices.DevicesID CASCADE/CASCADE"));

    QVERIFY(sql->Execute("INSERT INTO Devices (serial, connected) VALUES (?, 0), (?, 1);",
                         {"12345678", "87654321"})
                .IsOk());
    QVERIFY(sql->Execute("INSERT INTO Location (name) VALUES ('Depot');").IsOk());
    // Refers to the second device and the first location. Enforcement is on, so both rows must
    // have been inserted before.
    QVERIFY(sql->Execute("INSERT INTO DeviceLocations VALUES (2, 1);").IsOk());

    // The upgrade moves: add, rename table and column, copy, drop.
    QVERIFY(sql->AddColumn("DeviceLocations", TNVXSQLColumn("DeviceName", 5, 2, 100, "''")).IsOk());
    QVERIFY(sql->RenameTable("DeviceLocations", "DeviceConfigs").IsOk());
    // The two names differ in case alone, so this must not be taken for a column that already
    // exists.
    QVERIFY(sql->RenameColumn("Location", "name", "Name").IsOk());
    QVERIFY(sql->AddColumn("Location", TNVXSQLColumn("Timezone", 5, 0, 100, "'Australia/Sydney'"))
                .IsOk());
    QVERIFY(sql->CopyTable("Devices", "DevicesCopy").IsOk());
    QVERIFY(sql->DropColumn("DevicesCopy", "connected").IsOk());
    QVERIFY(sql->CopyTable("Location", "Scratch").IsOk());
    // Dropping the copy must leave Location itself and its row in place, as the outside checks
    // confirm.
    QVERIFY(sql->DropTable("Scratch").IsOk());

    // The lower-case name must find DeviceConfigs, while the name from before the rename must find
    // nothing.
    QVERIFY(sql->TableExists("deviceconfigs").IsOk());
    QVERIFY(!sql->TableExists("DeviceLocations").IsOk());
    QCOMPARE(sql->TableColumnNames("DeviceConfigs"),
             QStringList({"DevicesID", "LocationID", "DeviceName"}));
    sql.reset();

    QCOMPARE(Sqlite3(file, ".tables"),
             QString("DeviceConfigs  Devices        DevicesCopy    Location"));
    // The text ends in a bare separator because the existing row took the new column's default, an
    // empty string.
    QCOMPARE(
        Sqlite3(file,
                "SELECT DevicesID || '|' || LocationID || '|' || DeviceName FROM DeviceConfigs;"),
        QString("2|1|"));
    QCOMPARE(Sqlite3(file, "SELECT Name || '|' || Timezone FROM Location;"),
             QString("Depot|Australia/Sydney"));
    QCOMPARE(
        Sqlite3(file, "SELECT group_concat(DevicesID || ':' || serial, ',') FROM DevicesCopy;"),
        QString("1:12345678,2:87654321"));
    // One column is gone and the others keep their order.
    QCOMPARE(Sqlite3(file, "SELECT group_concat(name, ',') FROM pragma_table_info('DevicesCopy');"),
             QString("DevicesID,serial,lastUpdated"));
    // References follow the renamed table, and nothing dangles.
    QVERIFY(Sqlite3(file, ".schema DeviceConfigs").contains("REFERENCES Devices (DevicesID)"));
    QCOMPARE(Sqlite3(file, "PRAGMA foreign_key_check;"), QString(""));
}

void TestSqlite::newDatabaseTakesItsFolderPrivacy_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode"); // the database's and its journals'
    // The program's own folder; another the user chose, as SQLite makes files there.
    QTest::newRow("private folder") << 0700 << 0600;
    QTest::newRow("shared folder") << 0755 << 0644;
}

void TestSqlite::newDatabaseTakesItsFolderPrivacy()
{
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    // The mode is written in octal, giving folder-700 and folder-755, so the rows do not share a
    // folder.
    const QString folder = dir.filePath(QString("folder-%1").arg(folderMode, 0, 8));
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    const QString path = folder + "/kvu.db";
    // Fixes the mask whatever the caller's was. It takes nothing from 0644, so the 0600 expected
    // in the private folder cannot come from the mask and must be the class's doing.
    const mode_t previous = ::umask(022);
    {
        TNVXSQLite database(SqliteSettings(path));
        QVERIFY(database.EnsureOpen().IsOk());
        // Write-ahead logging brings the -wal and -shm files into being. The last connection to
        // close normally removes them, so their modes are read inside this block.
        QVERIFY(database.Execute("PRAGMA journal_mode=WAL;").IsOk());
        QVERIFY(database.Execute("CREATE TABLE t (a INTEGER);").IsOk());
        QVERIFY(database.Execute("INSERT INTO t VALUES (1);").IsOk());
        for (const QString &name : {path, path + "-wal", path + "-shm"}) {
            struct stat info
            {};
            QVERIFY2(::stat(QFile::encodeName(name).constData(), &info) == 0, qPrintable(name));
            // The mask strips the file type from st_mode and leaves the permission bits.
            QCOMPARE(int(info.st_mode & 07777), fileMode);
        }
    }
    ::umask(previous);
    QCOMPARE(Sqlite3(path, "SELECT a FROM t;"), QString("1"));
}

QTEST_GUILESS_MAIN(TestSqlite)
#include "tst_sqlite.moc"

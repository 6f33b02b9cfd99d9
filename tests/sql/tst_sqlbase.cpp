/*
 * Tests the shared SQL base through two dialects: TNVXSQLite on files in a temporary folder, and
 * TNVXSQLDummy, which answers with nothing and fails. Constructing an object or calling Connect()
 * only prepares a named connection; EnsureOpen() has to come before statements can succeed.
 * Outcomes are read through IsOk(), ErrorText() and Query(), and where the file's content matters
 * the sqlite3 program reads it independently. Connection names draw on one counter shared by the
 * whole process, so a test cannot expect a particular number without first driving the counter
 * there.
 */
#include "sql/TNVXSQLDummy.h"
#include "sql/TNVXSQLite.h"

#include "tests/support/sqlfixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlError>
#include <QTemporaryDir>
#include <QtTest>

// addColumn and QFETCH carry a TNVXSQLColumn through Qt's meta-type system, which needs this
// declaration at global scope.
Q_DECLARE_METATYPE(TNVXSQLColumn)

// Reaches the process-wide connection counter.
class CounterProbe : public TNVXSQLDummy
{
public:
    CounterProbe() : TNVXSQLDummy(TNVXSQLSettings()) {}
    using TNVXSQLBase::TakeConnectionNumber;
};

class TestSqlBase : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void connectionNamesAreUniquePerObject_data();
    void connectionNamesAreUniquePerObject();
    void connectionNumberWrapsAfter999999();
    void connectRejectsUnusableSettings_data();
    void connectRejectsUnusableSettings();
    void connectRefusesServerWhosePasswordCannotBeRead();
    void openFailureKeepsTheWholeDriverText();
    void reconnectReplacesTheConnection();
    void checkConnectionFailsOnClosedConnection();
    void addColumnWritesDefinitionAndFillsDefault_data();
    void addColumnWritesDefinitionAndFillsDefault();
    void failedAddColumnRunsNoUpdate();
    void tableExistsIgnoresCase();
    void tableColumnNamesInOrder();
    void foreignKeyActionWords_data();
    void foreignKeyActionWords();
    void dummyDialectAnswersEmptyAndFails();
    void unconfiguredObjectNeverUsesDefaultConnection();

private:
    QString File(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

void TestSqlBase::init()
{
    QVERIFY(dir.isValid());
}

void TestSqlBase::connectionNamesAreUniquePerObject_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("prefix");

    QTest::newRow("named") << "Utility Default"
                           << "Utility Default";
    QTest::newRow("unnamed") << ""
                             << "TNVXSQL";
}

void TestSqlBase::connectionNamesAreUniquePerObject()
{
    QFETCH(QString, name);
    QFETCH(QString, prefix);
    // Qt keeps connections in a process-wide registry by name, and adding a second one under the
    // same name replaces the first. With identical settings only the appended number keeps these
    // two apart, as in Utility Default12 and Utility Default13; both must then open side by side.
    TNVXSQLite first(SqliteSettings(File("names.db"), name));
    TNVXSQLite second(SqliteSettings(File("names.db"), name));
    const QRegularExpression form("^" + QRegularExpression::escape(prefix) + "\\d+$");
    const QString a = first.Database()->connectionName();
    const QString b = second.Database()->connectionName();
    QVERIFY2(form.match(a).hasMatch(), qPrintable(a));
    QVERIFY2(form.match(b).hasMatch(), qPrintable(b));
    QVERIFY(a != b);
    QVERIFY(first.EnsureOpen().IsOk());
    QVERIFY(second.EnsureOpen().IsOk());
}

// Draws numbers until 999999 has been handed out, so the next object must get 0. Values run from 0
// to 999999, so that number turns up within a million draws wherever earlier tests left the
// counter; the limit ends the loop if it does not.
void TestSqlBase::connectionNumberWrapsAfter999999()
{
    int taken = 0;
    while (CounterProbe::TakeConnectionNumber() != 999999) {
        QVERIFY(++taken <= 1000000);
    }
    TNVXSQLite sql(SqliteSettings(File("wrap.db"), "Wrap"));
    QCOMPARE(sql.Database()->connectionName(), QString("Wrap0"));
}

void TestSqlBase::connectRejectsUnusableSettings_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("databaseName");
    QTest::addColumn<QString>("error");

    QTest::newRow("no database type, name given") << 2 << "kvu.db"
                                                  << "No database selected";
    QTest::newRow("SQLite without a file") << 0 << ""
                                           << "Database name cannot be empty";
}

void TestSqlBase::connectRejectsUnusableSettings()
{
    QFETCH(int, type);
    QFETCH(QString, databaseName);
    QFETCH(QString, error);

    // An empty name is passed on as it is, because File() would turn it into the folder's path and
    // the check for an empty name would not be reached.
    TNVXSQLSettings settings = SqliteSettings(databaseName.isEmpty() ? "" : File(databaseName));
    settings.SetType(type);
    // The object begins with usable settings, so the failures after the refused Connect() show
    // that it does not fall back on them. An empty Query() tells that no statement was involved.
    TNVXSQLite sql(SqliteSettings(File("good.db")));
    const TNVXSQLResult r = sql.Connect(settings);
    QCOMPARE(r.ErrorText(), error);
    QVERIFY(r.Query().isEmpty());
    QVERIFY(!sql.IsOpen());
    QVERIFY(!sql.EnsureOpen().IsOk());
    QVERIFY(!sql.Execute("SELECT 1").IsOk());

    // Still usable: good settings connect and open.
    QVERIFY(sql.Connect(SqliteSettings(File("good.db"))).IsOk());
    QVERIFY(sql.EnsureOpen().IsOk());
    QVERIFY(sql.CheckConnection().IsOk());
}

void TestSqlBase::connectRefusesServerWhosePasswordCannotBeRead()
{
    TNVXSQLSettings server;
    server.SetType(TNVXSQLSettings::TypeMSSqlServer);
    server.SetConnectionName("Office");
    server.SetAddress("127.0.0.1");
    server.SetDatabaseName("kvu");
    server.SetPassword("Db-Secret");
    QSettings ini(File("settings.ini"), QSettings::IniFormat);
    QVERIFY(server.Save(ini, "db"));
    // Save() has written the key file beside the settings; removing it leaves a stored password
    // that cannot be recovered, which FromSettings() reports through PasswordError(). The check on
    // remove() also proves that the file was there.
    QVERIFY(QFile::remove(File("keys/KestrovaUtility.key")));
    TNVXSQLSettings read = TNVXSQLSettings::FromSettings(ini, "db");
    QVERIFY(!read.PasswordError().isEmpty());

    TNVXSQLite sql(SqliteSettings(File("good.db")));
    const TNVXSQLResult refused = sql.Connect(read);
    QCOMPARE(refused.ErrorText(), read.PasswordError());
    QVERIFY(!sql.EnsureOpen().IsOk());

    // An SQLite file needs no password.
    read.SetType(TNVXSQLSettings::TypeSQLite);
    read.SetDatabaseName(File("local.db"));
    QVERIFY(sql.Connect(read).IsOk());
    QVERIFY(sql.EnsureOpen().IsOk());
}

void TestSqlBase::openFailureKeepsTheWholeDriverText()
{
    // SQLite creates a missing file but not a missing folder, so opening fails in the driver. The
    // result is compared with the driver's own text, so nothing may be shortened or added on the
    // way.
    TNVXSQLite sql(SqliteSettings(File("missing-folder/kvu.db")));
    const TNVXSQLResult ensured = sql.EnsureOpen();
    QVERIFY(!ensured.IsOk());
    QVERIFY(ensured.Query().isEmpty());
    const QString driverText = sql.Database()->lastError().text();
    QVERIFY(!driverText.isEmpty());
    QCOMPARE(ensured.ErrorText(), driverText);
    QCOMPARE(sql.Open().ErrorText(), driverText);
}

void TestSqlBase::reconnectReplacesTheConnection()
{
    TNVXSQLite sql(SqliteSettings(File("one.db")));
    QVERIFY(sql.EnsureOpen().IsOk());
    QVERIFY(sql.Execute("CREATE TABLE t (a);").IsOk());
    // Holding the old connection keeps its address from being reused, so the later comparison of
    // pointers is meaningful. Its name must be gone from Qt's registry even while this handle
    // exists.
    const std::shared_ptr<QSqlDatabase> old = sql.Database();
    const QString oldName = old->connectionName();

    QVERIFY(sql.Connect(SqliteSettings(File("two.db"))).IsOk());
    QVERIFY(sql.Database() != old);
    QVERIFY(!QSqlDatabase::contains(oldName));
    // Connect() leaves the new connection closed. Table t was created in one.db, so failing to
    // find it proves that statements now reach two.db.
    QVERIFY(!sql.IsOpen());
    QVERIFY(sql.EnsureOpen().IsOk());
    QVERIFY(!sql.TableExists("t").IsOk());
    QCOMPARE(sql.Settings().DatabaseName(), File("two.db"));
}

void TestSqlBase::checkConnectionFailsOnClosedConnection()
{
    TNVXSQLite sql(SqliteSettings(File("check.db")));
    QVERIFY(sql.EnsureOpen().IsOk());
    QVERIFY(sql.CheckConnection().IsOk());
    // Closing does not discard the settings: CheckConnection() reports the closed state without
    // reopening, and EnsureOpen() can open the database again.
    sql.Close();
    QVERIFY(!sql.IsOpen());
    const TNVXSQLResult r = sql.CheckConnection();
    QVERIFY(!r.IsOk());
    QCOMPARE(r.ErrorText(), QString("Database Connection is inactive"));
    QVERIFY(r.Query().isEmpty());
    QVERIFY(sql.EnsureOpen().IsOk());
    QVERIFY(sql.CheckConnection().IsOk());
}

// The definition is the text that SQLite stores, spaces included; existingRows joins the values of
// the two old rows with a bar. A bar alone means that both are NULL or empty, and 0|0 means that
// both took the default.
void TestSqlBase::addColumnWritesDefinitionAndFillsDefault_data()
{
    QTest::addColumn<TNVXSQLColumn>("column");
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QString>("existingRows");

    QTest::newRow("plain") << TNVXSQLColumn("Status", 4) << false << "Status TEXT"
                           << "|";
    QTest::newRow("default fills old rows")
        << TNVXSQLColumn("syncing", 2, 0, 0, "0") << false << "syncing BOOLEAN DEFAULT 0"
        << "0|0";
    // SQLite accepts NOT NULL in an added column only with a default that is not NULL.
    QTest::newRow("not null with default") << TNVXSQLColumn("Version", 1, 1, 0, "5") << false
                                           << "Version INTEGER   NOT NULL  DEFAULT 5"
                                           << "5|5";
    // SQLite cannot add a UNIQUE column to an existing table, so constraint 2 leaves no word in
    // the definition.
    QTest::newRow("unique is not written")
        << TNVXSQLColumn("Name", 5, 2, 100, "''") << false << "Name VARCHAR(100)   DEFAULT ''"
        << "|";
    // The key's action codes 1 and 3 become SET NULL for delete and CASCADE for update.
    QTest::newRow("foreign key") << TNVXSQLColumn("UserListsID", 1) << true
                                 << "UserListsID INTEGER  REFERENCES UserLists (UserListsID) ON "
                                    "DELETE SET NULL ON UPDATE CASCADE"
                                 << "|";
}

void TestSqlBase::addColumnWritesDefinitionAndFillsDefault()
{
    QFETCH(TNVXSQLColumn, column);
    QFETCH(bool, withKey);
    QFETCH(QString, definition);
    QFETCH(QString, existingRows);

    const QString file = File(QString("add-%1.db").arg(QTest::currentDataTag()));
    {
        // The block ends this object's life before sqlite3 reads the file, so the reader meets a
        // closed database.
        TNVXSQLite sql(SqliteSettings(file));
        QVERIFY(sql.EnsureOpen().IsOk());
        QVERIFY(sql.Execute("CREATE TABLE UserLists (UserListsID INTEGER PRIMARY KEY);").IsOk());
        QVERIFY(sql.Execute("CREATE TABLE Location (LocationID INTEGER PRIMARY KEY);").IsOk());
        QVERIFY(sql.Execute("INSERT INTO Location (LocationID) VALUES (1), (2);").IsOk());
        const TNVXSQLForeignKey key
            = withKey ? TNVXSQLForeignKey("UserListsID", "UserLists", "UserListsID", 1, 3)
                      : TNVXSQLForeignKey();
        const TNVXSQLResult r = sql.AddColumn("Location", column, key);
        QVERIFY2(r.IsOk(), qPrintable(r.ErrorText()));
    }
    // SQLite keeps the CREATE statement as text and puts an added column's definition before the
    // closing bracket, so this compares the definition character by character.
    QCOMPARE(Sqlite3(file, "SELECT sql FROM sqlite_master WHERE name = 'Location';"),
             "CREATE TABLE Location (LocationID INTEGER PRIMARY KEY, " + definition + ")");
    QCOMPARE(Sqlite3(file, "SELECT group_concat(ifnull(" + column.Name()
                               + ", ''), '|') FROM Location ORDER BY LocationID;"),
             existingRows);
}

void TestSqlBase::failedAddColumnRunsNoUpdate()
{
    const QString file = File("add-fail.db");
    TNVXSQLite sql(SqliteSettings(file));
    QVERIFY(sql.EnsureOpen().IsOk());
    QVERIFY(sql.Execute("CREATE TABLE t (a INTEGER);").IsOk());
    QVERIFY(sql.Execute("INSERT INTO t (a) VALUES (1);").IsOk());
    // Column a exists already, so ALTER TABLE fails, and Query() keeps the failed statement. If
    // the default were still filled in, the stored 1 would become 99; the last check reads the
    // file from outside to see that it has not.
    const TNVXSQLResult r = sql.AddColumn("t", TNVXSQLColumn("a", 0, 0, 0, "99"));
    QVERIFY(!r.NoError());
    QVERIFY2(r.ErrorText().contains("duplicate column"), qPrintable(r.ErrorText()));
    QVERIFY(r.Query().startsWith("ALTER TABLE t ADD a INTEGER"));
    QCOMPARE(Sqlite3(file, "SELECT a FROM t;"), QString("1"));
}

void TestSqlBase::tableExistsIgnoresCase()
{
    TNVXSQLite sql(SqliteSettings(File("exists.db")));
    QVERIFY(sql.EnsureOpen().IsOk());
    QVERIFY(sql.Execute("CREATE TABLE Devices (DevicesID INTEGER);").IsOk());
    // SQLite lists views beside tables in sqlite_master, but a view must not be reported as a
    // table.
    QVERIFY(sql.Execute("CREATE VIEW Recent AS SELECT * FROM Devices;").IsOk());
    const TNVXSQLResult found = sql.TableExists("DEVICES");
    QVERIFY(found.IsOk());
    const TNVXSQLResult missing = sql.TableExists("DeviceConfigs");
    QVERIFY(!missing.IsOk());
    QCOMPARE(missing.ErrorText(), QString("Table DeviceConfigs not found"));
    QVERIFY(!sql.TableExists("Recent").IsOk());
}

void TestSqlBase::tableColumnNamesInOrder()
{
    TNVXSQLite sql(SqliteSettings(File("columns.db")));
    QVERIFY(sql.EnsureOpen().IsOk());
    QVERIFY(sql.Execute("CREATE TABLE Location (LocationID INTEGER, name TEXT);").IsOk());
    // An added column goes to the end of the list, after those from CREATE TABLE.
    QVERIFY(sql.AddColumn("Location", TNVXSQLColumn("Timezone", 5, 0, 100)).IsOk());
    QCOMPARE(sql.TableColumnNames("Location"), QStringList({"LocationID", "name", "Timezone"}));
    QVERIFY(sql.TableColumnNames("Nowhere").isEmpty());
}

void TestSqlBase::foreignKeyActionWords_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("word");

    QTest::newRow("restrict") << 0 << "RESTRICT";
    QTest::newRow("set null") << 1 << "SET NULL";
    QTest::newRow("set default") << 2 << "SET DEFAULT";
    QTest::newRow("cascade") << 3 << "CASCADE";
    QTest::newRow("above range") << 4 << "";
    QTest::newRow("negative") << -1 << "";
}

void TestSqlBase::foreignKeyActionWords()
{
    QFETCH(int, code);
    QFETCH(QString, word);
    // Braces are needed: with round brackets this would declare a function instead of an object.
    TNVXSQLDummy dummy{TNVXSQLSettings()};
    TNVXSQLite sqlite(SqliteSettings(File("words.db")));
    QCOMPARE(dummy.ForeignKeyActionText(code), word);
    QCOMPARE(sqlite.ForeignKeyActionText(code), word);
}

void TestSqlBase::dummyDialectAnswersEmptyAndFails()
{
    TNVXSQLSettings settings;
    settings.SetType(7);
    settings.SetDatabaseName("kvu");
    TNVXSQLDummy sql(settings);

    TNVXSQLTable table("Devices");
    table.AddColumn(TNVXSQLColumn("DevicesID", 1, 5));
    QVERIFY(sql.CreateTableSql(table).isEmpty());
    QVERIFY(sql.TypeName(1, 0).isEmpty());
    QCOMPARE(sql.ConstraintWords(7), QStringList({"", "", ""}));
    QVERIFY(sql.LimitClause(10, 20).isEmpty());
    QCOMPARE(sql.AddColumnFlagMask(), 0xFFFF);

    QCOMPARE(sql.SetForeignKeys(true).ErrorText(), QString("Base class function does nothing"));
    QCOMPARE(sql.FindValue("Devices", "DevicesID", "1").ErrorText(),
             QString("Base class function does nothing"));
    QVERIFY(sql.BeginTransaction().ErrorText().startsWith("Failed to begin transaction: "));
    QVERIFY(sql.Commit().ErrorText().startsWith("Failed to commit transaction: "));
    QVERIFY(sql.Rollback().ErrorText().startsWith("Failed to rollback transaction: "));
    QVERIFY(!sql.EnsureOpen().IsOk());
    QVERIFY(!sql.Execute("SELECT 1").NoError());
}

// A QSqlQuery made without a connection uses Qt's default connection if there is one. The test
// therefore opens a default connection on a file and lets an unconfigured object run statements; a
// table in that file would show that one of them got through.
void TestSqlBase::unconfiguredObjectNeverUsesDefaultConnection()
{
    const QString file = File("default-connection.db");
    {
        QSqlDatabase fallback = QSqlDatabase::addDatabase("QSQLITE");
        fallback.setDatabaseName(file);
        QVERIFY(fallback.open());

        TNVXSQLDummy sql{TNVXSQLSettings()};
        QVERIFY(!sql.Execute("CREATE TABLE stray (a);").IsOk());
        QVERIFY(!sql.SelectFirst("SELECT 1;").IsOk());
        fallback.close();
    }
    // Qt expects no handle on a connection when it is removed, so the block above ends the life of
    // fallback first.
    QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
    QCOMPARE(Sqlite3(file, "SELECT count(*) FROM sqlite_master;"), QString("0"));
}

QTEST_GUILESS_MAIN(TestSqlBase)
#include "tst_sqlbase.moc"

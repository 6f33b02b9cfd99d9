/*
 * Checks the SQL Server dialect without a server. Connection strings, refusals and DDL words are
 * compared as plain text; statements that the class runs by itself go through a subclass connected
 * to in-memory SQLite, where they fail and hand back their text in the result. One test does try
 * to open a real ODBC connection and expects a clean failure. Expected values sit in _data
 * functions, except for the table definitions, which are kept in a static list and looked up by
 * index.
 */
#include "sql/TNVXSQLInsert.h"
#include "sql/TNVXSQLMS.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QtTest>

namespace {

// Port 0 means that no port is written into the connection string. User and password stay null
// unless given, as most of the tests need neither.
TNVXSQLSettings ServerSettings(const QString &address, quint16 port, const QString &database,
                               const QString &user = QString(), const QString &password = QString())
{
    TNVXSQLSettings settings;
    settings.SetType(TNVXSQLSettings::TypeMSSqlServer);
    settings.SetConnectionName("Server");
    settings.SetAddress(address);
    settings.SetPort(port);
    settings.SetDatabaseName(database);
    settings.SetUserName(user);
    settings.SetPassword(password);
    return settings;
}

// The server dialect over an in-memory SQLite connection. The server's statements do not
// parse there, so each one fails and its result carries the exact text that was run.
class TStatementRecorder : public TNVXSQLMS
{
public:
    // While a base constructor runs, virtual calls reach the base's own versions, so the
    // connection made there is the ODBC one and has to be replaced in the body below.
    TStatementRecorder() : TNVXSQLMS(ServerSettings("127.0.0.1", 0, "Kestrova"))
    {
        // Again, now that this class's ConfigureConnection is the one called. The recording
        // driver opens whatever it is given; the tests read the statements it records.
        static_cast<void>(Connect(ServerSettings("127.0.0.1", 0, "Kestrova")));
        // The result is dropped here; the tests that depend on an open connection check for it
        // through IsOpen() or a query that must succeed.
        static_cast<void>(EnsureOpen());
    }

protected:
    void ConfigureConnection(QSqlDatabase &db, const TNVXSQLSettings &,
                             const QString &name) override
    {
        // Registers under the name the base class passes in, so that the base finds this
        // connection where it expects its own.
        db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(":memory:");
    }
    // SQLite knows no lock time-out: the connection is kept open without it.
    TNVXSQLResult AfterOpen() override { return TNVXSQLResult::Success(); }
};

// Builds a definition in one expression. Columns and foreign keys are added in the order given,
// which is also their order in the generated text; an empty key list means no primary key.
TNVXSQLTable Table(const QString &name, const std::vector<TNVXSQLColumn> &columns,
                   const QStringList &primaryKey = QStringList(),
                   const std::vector<TNVXSQLForeignKey> &keys = {})
{
    TNVXSQLTable table(name);
    for (const TNVXSQLColumn &column : columns) {
        table.AddColumn(column);
    }
    table.SetPrimaryKey(primaryKey);
    for (const TNVXSQLForeignKey &key : keys) {
        table.AddForeignKey(key);
    }
    return table;
}

} // namespace

class TestSqlMS : public QObject
{
    Q_OBJECT

private slots:
    void connectionStringQuotesValuesThatCouldAddAttributes_data();
    void connectionStringQuotesValuesThatCouldAddAttributes();
    void encryptionIsWrittenInTheDriversKeywordOrRefused_data();
    void encryptionIsWrittenInTheDriversKeywordOrRefused();
    void connectionIsConfiguredForQtsOdbcDriver();
    void openingWithoutAServerFailsWithTheDriversText();
    void statementRunsTheServersText_data();
    void statementRunsTheServersText();
    void createTableTextPutsIdentityAndKeyBeforeDefault_data();
    void createTableTextPutsIdentityAndKeyBeforeDefault();
    void typeWordsFollowTheServersTypes_data();
    void typeWordsFollowTheServersTypes();
    void constraintAndActionWordsFollowTheServer();
    void constraintsOfEveryTableAreNeverSwitchedAtOnce();
    void pagingUsesOffsetAndFetch_data();
    void pagingUsesOffsetAndFetch();
    void rowCountLeavesTheQueryOnItsRow();

private:
    // Built from default settings and never opened by a test: just the methods that return text
    // are called on it, so every test can share it.
    TNVXSQLMS textsOnly{TNVXSQLSettings()};
};

// Each row is a whole connection string, so a value that leaks out of its attribute shows up as a
// difference.
void TestSqlMS::connectionStringQuotesValuesThatCouldAddAttributes_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("encrypt");
    QTest::addColumn<bool>("trust");
    QTest::addColumn<QString>("expected");

    QTest::newRow("server alone") << "db.example" << 0 << "Kestrova"
                                  << "" << false
                                  << "DRIVER={SQL SERVER};SERVER=db.example;DATABASE=Kestrova;";
    // Unquoted, the semicolon would end Encrypt and turn "UID=sa" into an attribute of its own. In
    // braces it remains part of one value.
    QTest::newRow("encryption value that could add attributes")
        << "db" << 0 << "Kestrova"
        << "no;UID=sa" << false
        << "DRIVER={ODBC Driver 18 for SQL Server};SERVER=db;DATABASE=Kestrova;Encrypt={no;UID="
           "sa};";
    // SQL Server's drivers take the port after a comma, within the SERVER value.
    QTest::newRow("server and port")
        << "db.example" << 1433 << "Kestrova"
        << "" << false << "DRIVER={SQL SERVER};SERVER=db.example,1433;DATABASE=Kestrova;";
    // A backslash or a blank has no meaning in a connection string, so neither calls for braces.
    QTest::newRow("named instance") << "db\\SQLEXPRESS" << 0 << "Kiosk Logs"
                                    << "" << false
                                    << "DRIVER={SQL SERVER};SERVER=db\\SQLEXPRESS;DATABASE=Kiosk "
                                       "Logs;";
    // The port is joined to the address before quoting, so ",1433" ends up inside the braces with
    // it.
    QTest::newRow("semicolon in server")
        << "db;Trusted_Connection=yes" << 1433 << "Kestrova"
        << "" << false
        << "DRIVER={SQL SERVER};SERVER={db;Trusted_Connection=yes,1433};DATABASE=Kestrova;";
    // Inside braces a single closing brace would end the value, so it is doubled:
    // "Kestrova};UID=sa" becomes "{Kestrova}};UID=sa}".
    QTest::newRow("closing brace in database")
        << "db" << 0 << "Kestrova};UID=sa"
        << "" << false << "DRIVER={SQL SERVER};SERVER=db;DATABASE={Kestrova}};UID=sa};";
    // A leading opening brace forces quoting too, since it would be read as the start of a quoted
    // value, but it is not doubled itself.
    QTest::newRow("opening brace in database")
        << "db" << 0 << "{Kestrova"
        << "" << false << "DRIVER={SQL SERVER};SERVER=db;DATABASE={{Kestrova};";
}

void TestSqlMS::connectionStringQuotesValuesThatCouldAddAttributes()
{
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(QString, encrypt);
    QFETCH(bool, trust);
    QFETCH(QString, expected);

    TNVXSQLSettings settings = ServerSettings(address, quint16(port), database);
    settings.SetEncrypt(encrypt);
    settings.SetTrustServerCertificate(trust);
    // A row without an encryption value uses the older driver name; one with a value needs a
    // driver that has the Encrypt keyword.
    QCOMPARE(TNVXSQLMS::ConnectionString(
                 settings, encrypt.isEmpty() ? "SQL SERVER" : "ODBC Driver 18 for SQL Server"),
             expected);
}

// A row gives either the text written after the common start or the beginning of a refusal. When a
// refusal is expected, the "written" column is not compared.
void TestSqlMS::encryptionIsWrittenInTheDriversKeywordOrRefused_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("encrypt");
    QTest::addColumn<bool>("trust");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("refused");

    const QString d18 = "ODBC Driver 18 for SQL Server";
    const QString d17 = "ODBC Driver 17 for SQL Server";
    // Driver 18 encrypts by default and checks the certificate: a server with a self-signed one
    // is reached only when told to trust it.
    QTest::newRow("18, driver default") << d18 << "" << false << ""
                                        << "";
    // The encryption keyword comes first and the certificate keyword second; the comparison
    // depends on that order.
    QTest::newRow("18, encrypted, self-signed certificate trusted")
        << d18 << "yes" << true << "Encrypt=yes;TrustServerCertificate=yes;"
        << "";
    QTest::newRow("18, not encrypted") << d18 << "no" << false << "Encrypt=no;"
                                       << "";
    QTest::newRow("18, strict") << d18 << "strict" << false << "Encrypt=strict;"
                                << "";
    // Trust is written even when no encryption value is set, because this driver encrypts without
    // being told to.
    QTest::newRow("18, its default encryption, trusted")
        << d18 << "" << true << "TrustServerCertificate=yes;"
        << "";
    QTest::newRow("17, encrypted") << d17 << "yes" << false << "Encrypt=yes;"
                                   << "";
    QTest::newRow("17, not encrypted, trusted")
        << d17 << "no" << true << "Encrypt=no;TrustServerCertificate=yes;"
        << "";
    // Driver 17 knows no strict.
    QTest::newRow("17, strict") << d17 << "strict" << false << ""
                                << "Encrypt \"strict\" needs ODBC Driver 18";
    // FreeTDS ignores Encrypt and TrustServerCertificate: its keyword is Encryption.
    QTest::newRow("FreeTDS, driver default") << "FreeTDS"
                                             << "" << false << ""
                                             << "";
    QTest::newRow("FreeTDS, encrypted") << "FreeTDS"
                                        << "yes" << false << "Encryption=require;"
                                        << "";
    // Both "yes" and "strict" become "require" for this driver, and the trust setting adds no text
    // and causes no refusal.
    QTest::newRow("FreeTDS, strict, trusted") << "FreeTDS"
                                              << "strict" << true << "Encryption=require;"
                                              << "";
    // "no" has a keyword here as well, "request", so it is written out and not left to the
    // driver's default.
    QTest::newRow("FreeTDS, not encrypted") << "FreeTDS"
                                            << "no" << false << "Encryption=request;"
                                            << "";
    QTest::newRow("FreeTDS, a value it has no keyword for")
        << "FreeTDS"
        << "maybe" << false << ""
        << "Encrypt \"maybe\" is no value the ODBC driver \"FreeTDS\" (odbc/driver) has";
    // The default driver's name, Windows' own older driver, takes no encryption setting.
    QTest::newRow("driver default's driver, its default") << "SQL SERVER"
                                                          << "" << true << ""
                                                          << "";
    // Asking for no encryption is accepted and leaves the text unchanged; just a request that this
    // driver could not fulfil is refused, as the next two rows show.
    QTest::newRow("driver default's driver, not encrypted") << "SQL SERVER"
                                                            << "no" << false << ""
                                                            << "";
    QTest::newRow("driver default's driver, encrypted")
        << "SQL SERVER"
        << "yes" << false << ""
        << "Encrypt \"yes\" cannot be honoured: the ODBC driver \"SQL SERVER\" (odbc/driver)";
    QTest::newRow("driver default's driver, strict") << "SQL SERVER"
                                                     << "strict" << false << ""
                                                     << "Encrypt \"strict\" cannot be honoured";
}

// Each setting in the driver's own keyword, or the connection refused before the driver is
// given anything, naming the setting.
void TestSqlMS::encryptionIsWrittenInTheDriversKeywordOrRefused()
{
    QFETCH(QString, driver);
    QFETCH(QString, encrypt);
    QFETCH(bool, trust);
    QFETCH(QString, written);
    QFETCH(QString, refused);

    TNVXSQLSettings settings = ServerSettings("db.example", 1433, "Kestrova", "tech", "secret");
    settings.SetEncrypt(encrypt);
    settings.SetTrustServerCertificate(trust);
    const QString text = TNVXSQLMS::ConnectionString(settings, driver);
    // Server, port and database are the same in all rows, so what follows this start is the
    // encryption part alone.
    const QString start = "DRIVER={" + driver + "};SERVER=db.example,1433;DATABASE=Kestrova;";
    QVERIFY2(text.startsWith(start), qPrintable(text));
    const QString refusal = TNVXSQLMS::EncryptionRefusal(settings, driver);
    if (refused.isEmpty()) {
        QCOMPARE(refusal, QString());
        QCOMPARE(text.mid(start.size()), written);
    } else {
        // The row needs to hold just the beginning of the message, which lets the strict case
        // above leave out the driver's name.
        QVERIFY2(refusal.startsWith("The connection's " + refused), qPrintable(refusal));
    }

    // Opened only when refused: the driver is never reached then.
    TNVXSQLMS sql(settings, driver);
    if (!refused.isEmpty()) {
        // Opening must give the very text EncryptionRefusal() returns, so that the reason reaches
        // whoever called EnsureOpen().
        QCOMPARE(sql.EnsureOpen().ErrorText(), refusal);
        // An empty driver name shows that no connection was set up at all, not that one was tried
        // and failed.
        QCOMPARE(sql.Database()->driverName(), QString());
    } else {
        // Qt's ODBC driver takes a whole connection string as the database name, and the
        // constructor has already put it there without opening anything.
        QCOMPARE(sql.Database()->databaseName(), text);
    }
}

// User and password travel in their own fields and do not appear in the connection string. The
// password is quoted like the other values: "pa;ss}word" gets braces round it and its closing
// brace doubled.
void TestSqlMS::connectionIsConfiguredForQtsOdbcDriver()
{
    const TNVXSQLMS sql(ServerSettings("127.0.0.1", 1, "Kestrova", "tech", "pa;ss}word"));
    const QSqlDatabase &db = *sql.Database();
    QCOMPARE(db.driverName(), QString("QODBC"));
    QCOMPARE(db.databaseName(),
             QString("DRIVER={SQL SERVER};SERVER=127.0.0.1,1;DATABASE=Kestrova;"));
    QCOMPARE(db.userName(), QString("tech"));
    // Qt appends the password to the connection string as is: it must stay one value.
    QCOMPARE(db.password(), QString("{pa;ss}}word}"));
    // Constructing the object configures the connection but must not open it.
    QVERIFY(!db.isOpen());
}

void TestSqlMS::openingWithoutAServerFailsWithTheDriversText()
{
    // No server ODBC driver is installed here: the driver manager refuses at once.
    TNVXSQLMS sql(ServerSettings("127.0.0.1", 1, "Kestrova", "tech", "secret"));
    const TNVXSQLResult opened = sql.EnsureOpen();
    QVERIFY(!opened.IsOk());
    // Checked beside IsOk() because the two are separate questions to a result, and a failed
    // opening must answer no to both.
    QVERIFY(!opened.NoError());
    QVERIFY2(opened.ErrorText().contains("Unable to connect"), qPrintable(opened.ErrorText()));
    // The driver's own message has to be part of the text, as "Unable to connect" alone would not
    // tell the user why.
    QVERIFY2(opened.ErrorText().contains(sql.Database()->lastError().text()),
             qPrintable(opened.ErrorText()));
    QVERIFY(!sql.IsOpen());

    // The object stays usable: statements fail instead of crashing.
    QVERIFY(!sql.CheckConnection().IsOk());
    // Calls on the closed connection have to come back as failed results, so a caller needs just
    // the one check it makes anyway.
    QVERIFY(!sql.FindValue("Devices", "DevicesID", "0").IsOk());
    QVERIFY(!sql.BeginTransaction().IsOk());
}

void TestSqlMS::statementRunsTheServersText_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("text");

    // WITH CHECK makes the server test the rows already stored; the second CHECK is the one that
    // switches the constraints on.
    QTest::newRow("check a table's constraints again")
        << "table checks on"
        << "ALTER TABLE Location WITH CHECK CHECK CONSTRAINT ALL;";
    QTest::newRow("stop checking a table's constraints")
        << "table checks off"
        << "ALTER TABLE Location NOCHECK CONSTRAINT ALL;";
    // The server counts this time-out in milliseconds, so 250 is a quarter of a second.
    QTest::newRow("bounded lock wait") << "lock wait"
                                       << "SET LOCK_TIMEOUT 250;";
    // TOP caps how many rows one statement removes, so a large clean-up is split into several
    // shorter deletes.
    QTest::newRow("delete a batch") << "batch"
                                    << "DELETE TOP (100) FROM DeviceLogs WHERE date <= ?;";
    // The key is read in the same batch as the insert, because SCOPE_IDENTITY() knows just the
    // current scope. The cast turns the server's decimal result into a 64-bit integer.
    QTest::newRow("insert reads its own key")
        << "insert"
        << "INSERT INTO DeviceLogs (DevicesID) VALUES (?); SELECT CAST(SCOPE_IDENTITY() AS "
           "BIGINT) AS InsertedKey;";
    QTest::newRow("rename table") << "rename table"
                                  << "sp_rename 'Location', 'Sites';";
    // The old name carries its table, the new one must not: sp_rename would take "Location.b" as
    // the literal column name.
    QTest::newRow("rename column") << "rename column"
                                   << "sp_rename 'Location.a','b','COLUMN';";
    QTest::newRow("copy table") << "copy"
                                << "SELECT * INTO Sites FROM Location;";
    QTest::newRow("key look-up binds the key")
        << "find"
        << "SELECT TOP 1 DevicesID FROM Devices WHERE DevicesID = ?;";
    // Unlike in the SQLite dialect, all three flags survive here, and each word brings its own
    // blanks.
    QTest::newRow("added column may be unique")
        << "add column"
        << "ALTER TABLE Devices ADD serial VARCHAR(10)   NOT NULL   UNIQUE   IDENTITY  ;";
}

void TestSqlMS::statementRunsTheServersText()
{
    QFETCH(QString, operation);
    QFETCH(QString, text);

    TStatementRecorder sql;
    // On a closed connection the calls would fail for that reason, before any statement had been
    // parsed.
    QVERIFY(sql.IsOpen());
    TNVXSQLResult result;
    if (operation == "table checks on") {
        result = sql.SetTableConstraints("Location", true);
    } else if (operation == "table checks off") {
        result = sql.SetTableConstraints("Location", false);
    } else if (operation == "lock wait") {
        result = sql.SetLockWait(250);
        // The value is remembered by the object although the statement itself fails on the
        // recording connection.
        QCOMPARE(sql.LockWait(), 250);
    } else if (operation == "batch") {
        // The first batch fails, and its result is what comes back. The key column's name does not
        // appear in the SQL Server text.
        result
            = sql.DeleteInBatches("DeviceLogs", "DeviceLogsID", "date <= ?", {"2024-01-01"}, 100);
    } else if (operation == "insert") {
        // Passed with its closing semicolon; the key query is appended after it.
        const std::unique_ptr<TNVXSQLInsert> insert
            = sql.PrepareInsert("INSERT INTO DeviceLogs (DevicesID) VALUES (?);");
        insert->BindInteger(0, 1);
        result = insert->Exec();
    } else if (operation == "rename table") {
        result = sql.RenameTable("Location", "Sites");
    } else if (operation == "rename column") {
        result = sql.RenameColumn("Location", "a", "b");
    } else if (operation == "copy") {
        result = sql.CopyTable("Location", "Sites");
    } else if (operation == "find") {
        // The quotes in this value must not reach the statement. The expected text holds a
        // placeholder, so a value joined into the SQL would make the comparison fail.
        result = sql.FindValue("Devices", "DevicesID", "0' OR '1'='1");
    } else {
        // Reached by any operation name not listed above, so a new case needs its own branch or it
        // would run this one.
        result
            = sql.AddColumn("Devices", TNVXSQLColumn("serial", TNVXSQLColumn::BoundedText,
                                                     TNVXSQLColumn::NotNull | TNVXSQLColumn::Unique
                                                         | TNVXSQLColumn::AutoIncrement,
                                                     10));
    }
    QVERIFY(!result.IsOk());
    // Qt's SQLite driver reports a positional "?" under the name ":a".
    QCOMPARE(QString(result.Query()).replace(":a", "?"), text);
}

// Definitions and the CREATE TABLE texts expected of them, by case name.
const std::vector<std::pair<QString, std::pair<TNVXSQLTable, QString>>> &CreateTableCases()
{
    using C = TNVXSQLColumn;
    using K = TNVXSQLForeignKey;
    // Built at the first call and kept until the program ends. The texts show three rules of the
    // dialect: IDENTITY and PRIMARY KEY come before DEFAULT; Restrict becomes "No Action", since
    // the server has no RESTRICT; and UNIQUE is left out on a column that may be NULL, because the
    // server would allow just one NULL in it. The first key is spelt in lower case and still has
    // to match DevicesID. As before, a refused definition yields a message in place of SQL.
    static const std::vector<std::pair<QString, std::pair<TNVXSQLTable, QString>>> cases{
        {"generated single key",
         {Table("Devices",
                {C("DevicesID", C::BigInteger, C::NotNull | C::AutoIncrement),
                 C("serial", C::BoundedText, C::NotNull | C::Unique, 10),
                 C("lastUpdated", C::DateTime)},
                {"devicesid"}),
          "CREATE TABLE Devices (DevicesID BIGINT NOT NULL IDENTITY(1,1) PRIMARY KEY   ,serial "
          "VARCHAR(10) NOT NULL UNIQUE   ,lastUpdated DATETIMEOFFSET   );"}},
        {"default and constraint after the key",
         {Table("Info",
                {C("InfoID", C::Integer, C::NotNull, 0, "1", "CHECK (InfoID = 1)"),
                 C("dbVersion", C::Integer, 0, 0, "0")},
                {"InfoID"}),
          "CREATE TABLE Info (InfoID INT NOT NULL PRIMARY KEY  DEFAULT 1  CHECK (InfoID = 1) "
          ",dbVersion INT  DEFAULT 0   );"}},
        {"two-column key and references",
         {Table("DeviceLocations",
                {C("DevicesID", C::BigInteger, C::NotNull | C::Unique),
                 C("LocationID", C::BigInteger)},
                {"DevicesID", "LocationID"},
                {K("DevicesID", "Devices", "DevicesID", K::Cascade, K::Cascade),
                 K("LocationID", "Location", "LocationID", K::Restrict, K::SetNull)}),
          "CREATE TABLE DeviceLocations (DevicesID BIGINT NOT NULL UNIQUE   ,LocationID BIGINT   "
          ", PRIMARY KEY (DevicesID, LocationID) ,FOREIGN KEY (DevicesID) REFERENCES Devices "
          "(DevicesID) ON DELETE CASCADE ON UPDATE CASCADE ,FOREIGN KEY (LocationID) REFERENCES "
          "Location (LocationID) ON DELETE No Action ON UPDATE SET NULL );"}},
        {"unique name that may be NULL is left to an index",
         {Table("Names",
                {C("NamesID", C::BigInteger, C::NotNull | C::AutoIncrement),
                 C("name", C::BoundedText, C::Unique, 100)},
                {"NamesID"}),
          "CREATE TABLE Names (NamesID BIGINT NOT NULL IDENTITY(1,1) PRIMARY KEY   ,name "
          "VARCHAR(100)   );"}},
        {"no columns", {Table("Empty", {}), "CREATE TABLE Empty ("}},
        {"invalid column",
         {Table("T", {C("a", C::Integer), C("b", C::BoundedText)}), "Invalid column: b"}},
        {"invalid foreign key",
         {Table("T", {C("a", C::Integer)}, {}, {K("a", "", "id")}), "Invalid foreign key: a"}},
    };
    return cases;
}

void TestSqlMS::createTableTextPutsIdentityAndKeyBeforeDefault_data()
{
    QTest::addColumn<int>("index");
    // The row holds just an index, as a test column's type must be known to Qt's meta-type system
    // and an int already is.
    for (std::size_t i = 0; i < CreateTableCases().size(); ++i) {
        QTest::newRow(qPrintable(CreateTableCases()[i].first)) << int(i);
    }
}

void TestSqlMS::createTableTextPutsIdentityAndKeyBeforeDefault()
{
    QFETCH(int, index);
    // These are references into the static list, so they stay valid for the whole test and nothing
    // is copied.
    const auto &[table, text] = CreateTableCases()[std::size_t(index)].second;

    QCOMPARE(textsOnly.CreateTableSql(table), text);
}

void TestSqlMS::typeWordsFollowTheServersTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("word");

    // The type numbers are the same 0 to 9 as for SQLite; just the words differ between the
    // dialects.
    QTest::newRow("integer") << 0 << 0 << "INT";
    QTest::newRow("64-bit integer") << 1 << 0 << "BIGINT";
    QTest::newRow("boolean") << 2 << 0 << "BIT";
    QTest::newRow("real") << 3 << 0 << "REAL";
    QTest::newRow("text") << 4 << 0 << "VARCHAR(MAX)";
    QTest::newRow("bounded text") << 5 << 20 << "VARCHAR(20)";
    // Without a size a bounded text falls back to the unbounded word, yet CreateTableSql() refuses
    // such a column.
    QTest::newRow("bounded text without size") << 5 << 0 << "VARCHAR(MAX)";
    QTest::newRow("bytes") << 6 << 0 << "VARBINARY(MAX)";
    QTest::newRow("date") << 7 << 0 << "DATE";
    QTest::newRow("time") << 8 << 0 << "TIME";
    // This type stores the offset from UTC along with the time.
    QTest::newRow("date and time") << 9 << 0 << "DATETIMEOFFSET";
    QTest::newRow("no type") << 10 << 0 << "****UNKNOWN DATA TYPE****";
    QTest::newRow("negative") << -1 << 0 << "****UNKNOWN DATA TYPE****";
}

void TestSqlMS::typeWordsFollowTheServersTypes()
{
    QFETCH(int, type);
    QFETCH(int, size);
    QFETCH(QString, word);

    QCOMPARE(textsOnly.TypeName(type, size), word);
}

void TestSqlMS::constraintAndActionWordsFollowTheServer()
{
    // The lowest bit set decides, as in the SQLite dialect: 3 is 1 + 2 and gives the word for 1.
    QCOMPARE(textsOnly.ConstraintText(3), QString(" NOT NULL "));
    QCOMPARE(textsOnly.ConstraintText(6), QString(" UNIQUE "));
    // The bare word, without the (1,1) that CREATE TABLE adds to it.
    QCOMPARE(textsOnly.ConstraintText(4), QString(" IDENTITY "));
    QCOMPARE(textsOnly.ConstraintText(8), QString());
    QCOMPARE(textsOnly.ForeignKeyActionText(0), QString("No Action"));
    QCOMPARE(textsOnly.ForeignKeyActionText(1), QString("SET NULL"));
    QCOMPARE(textsOnly.ForeignKeyActionText(2), QString("SET DEFAULT"));
    QCOMPARE(textsOnly.ForeignKeyActionText(3), QString("CASCADE"));
    // Actions run from 0 to 3; a number beyond them gives no word.
    QCOMPARE(textsOnly.ForeignKeyActionText(4), QString());
}

// Switching every table would switch the companion program's too: only a table by name is.
void TestSqlMS::constraintsOfEveryTableAreNeverSwitchedAtOnce()
{
    TStatementRecorder sql;
    for (const bool enable : {true, false}) {
        const TNVXSQLResult refused = sql.SetForeignKeys(enable);
        QVERIFY(!refused.IsOk());
        // An empty query text shows that the refusal came before any statement was sent.
        QCOMPARE(refused.Query(), QString());
        QCOMPARE(refused.ErrorText(),
                 QString("Constraints are switched table by table on SQL Server"));
    }
    // Starts with a blank because it follows a table name. HOLDLOCK keeps the lock until the
    // transaction ends, so a row that was read cannot change before it is written.
    QCOMPARE(sql.UpdateLockHint(), QString(" WITH (UPDLOCK, HOLDLOCK)"));
}

void TestSqlMS::pagingUsesOffsetAndFetch_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("text");

    QTest::newRow("page") << 20 << 40 << " OFFSET 40 ROWS  FETCH NEXT 20 ROWS ONLY ";
    // The server accepts FETCH just after an OFFSET, so a limit by itself gets an offset of 0.
    QTest::newRow("limit alone") << 10 << -1 << " OFFSET 0 ROWS  FETCH NEXT 10 ROWS ONLY ";
    // No FETCH is needed here, since an OFFSET alone already returns all the rows that remain.
    QTest::newRow("offset alone") << -1 << 40 << " OFFSET 40 ROWS ";
    QTest::newRow("neither") << -1 << -1 << "";
}

void TestSqlMS::pagingUsesOffsetAndFetch()
{
    QFETCH(int, limit);
    QFETCH(int, offset);
    QFETCH(QString, text);

    QCOMPARE(textsOnly.LimitClause(limit, offset), text);
}

// This query is valid in SQLite as well, so here the recording connection really returns rows
// instead of an error.
void TestSqlMS::rowCountLeavesTheQueryOnItsRow()
{
    TStatementRecorder sql;
    QSqlQuery query = sql.Prepare("SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 "
                                  "UNION ALL SELECT 4 ORDER BY 1");
    QVERIFY(query.exec());
    // Seeking counts from 0, so this is the third row and holds the value 3.
    QVERIFY(query.seek(2));
    // Qt's SQLite driver does not report result sizes, so the count has to be found in another
    // way, and the query must be back on its row afterwards.
    QCOMPARE(sql.QuerySize(query), 4);
    QCOMPARE(query.at(), 2);
    QCOMPARE(query.value(0).toInt(), 3);
}

// Supplies main() with a QCoreApplication, so no display is needed. The .moc file is included
// below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSqlMS)
#include "tst_sqlms.moc"

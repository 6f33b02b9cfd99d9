/*
 * Gives the SQL Server wording of what the base class leaves to a dialect, over Qt's ODBC driver.
 * Encryption turns on two readings, the kind of ODBC driver judged by its name and what the
 * Encrypt setting asks for; the refusal, the connection string and the note must agree on them.
 * The connection is described at construction, and each opening sets the session's language and
 * lock wait before other statements run. Statements go through the base's Execute and SelectFirst,
 * with table and column names joined into the text as they stand.
 */
#include "sql/TNVXSQLMS.h"

#include "sql/TNVXSQLInsert.h"
#include "sql/odbcdrivers.h"

#include <QRegularExpression>

// The driver name is stored before Connect runs, because ConfigureConnection and ConnectionRefusal
// read it.
TNVXSQLMS::TNVXSQLMS(const TNVXSQLSettings &settings, const QString &driver) : driver(driver)
{
    // Connected here rather than by the base constructor, so that this
    // dialect's ConfigureConnection is the one called. A connection that cannot be made stays
    // closed: opening it says why.
    static_cast<void>(Connect(settings));
}

// Braces a value that would otherwise end early or open a quoted part in the connection string.
// Inside braces only a closing brace needs doubling: a;b} becomes {a;b}}}. Other values stay bare.
QString TNVXSQLMS::OdbcValue(const QString &value)
{
    if (!value.contains(';') && !value.contains('{') && !value.contains('}')) {
        return value;
    }
    QString escaped = value;
    escaped.replace('}', QStringLiteral("}}"));
    return '{' + escaped + '}';
}

namespace {

// The Microsoft driver's major version from its registered name; 0 for any other name.
int MicrosoftVersion(const QString &driver)
{
    // Anchored at both ends, so a name that merely contains these words gives no version: "ODBC
    // Driver 18 for SQL Server" gives 18.
    static const QRegularExpression odbc(QStringLiteral("^ODBC Driver (\\d+) for SQL Server$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = odbc.match(driver.trimmed());
    if (match.hasMatch()) {
        return match.captured(1).toInt();
    }
    // Native Client 10 and 11 take the keywords Driver 17 takes.
    return driver.contains(QLatin1String("SQL Server Native Client"), Qt::CaseInsensitive) ? 11 : 0;
}

// What an Encrypt value asks for.
enum class TAsked { DriverDefault, No, Yes, Strict, Unknown };

// Letter case and outer blanks do not count, so " Mandatory " reads as Yes. A word outside these
// lists is Unknown rather than the default, which lets EncryptionRefusal stop it where no keyword
// could carry it.
TAsked Asked(const QString &encrypt)
{
    const QString value = encrypt.trimmed().toLower();
    if (value.isEmpty()) {
        return TAsked::DriverDefault;
    }
    if (value == "no" || value == "false" || value == "optional") {
        return TAsked::No;
    }
    if (value == "yes" || value == "true" || value == "mandatory") {
        return TAsked::Yes;
    }
    return value == "strict" ? TAsked::Strict : TAsked::Unknown;
}

} // namespace

// The driver is judged by its registered name alone. The plain name "SQL Server" has no version
// here and no FreeTDS in it, so it counts as Other.
TNVXSQLMS::TDriverKind TNVXSQLMS::DriverKind(const QString &driver)
{
    if (MicrosoftVersion(driver) > 0) {
        return TDriverKind::Microsoft;
    }
    return driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive) ? TDriverKind::FreeTDS
                                                                          : TDriverKind::Other;
}

QString TNVXSQLMS::ConnectionString(const TNVXSQLSettings &settings, const QString &driver)
{
    // The server takes its port after a comma, as in SERVER=db1,1433; port 0 leaves it out, and
    // the driver then finds the port itself.
    const QString port = settings.Port() != 0 ? ',' + QString::number(settings.Port()) : QString();
    // The driver name is always braced: registered names hold blanks and parentheses.
    QString name = driver;
    name.replace('}', QStringLiteral("}}"));
    // The three values are filled in by one arg call, so a %2 or %3 inside a name is not taken for
    // a placeholder, as it would be with chained calls.
    QString text
        = QStringLiteral("DRIVER={%1};SERVER=%2;DATABASE=%3;")
              .arg(name, OdbcValue(settings.Address() + port), OdbcValue(settings.DatabaseName()));
    // Only when set: the driver's own default holds otherwise.
    const TAsked asked = Asked(settings.Encrypt());
    switch (DriverKind(driver)) {
    case TDriverKind::Microsoft:
        // The setting is passed on as written, not as Asked read it, so a word Asked does not know
        // reaches this driver too; EncryptionRefusal lets it pass.
        if (asked != TAsked::DriverDefault) {
            text += "Encrypt=" + OdbcValue(settings.Encrypt()) + ';';
        }
        if (settings.TrustServerCertificate()) {
            text += QStringLiteral("TrustServerCertificate=yes;");
        }
        break;
    case TDriverKind::FreeTDS:
        // FreeTDS knows neither Encrypt nor TrustServerCertificate, and ignores them.
        if (asked == TAsked::Yes || asked == TAsked::Strict) {
            // With require the connection fails when the server cannot encrypt. FreeTDS gets the
            // same keyword for yes and strict.
            text += QStringLiteral("Encryption=require;");
        } else if (asked == TAsked::No) {
            text += QStringLiteral("Encryption=request;");
        }
        break;
    case TDriverKind::Other:
        // No keyword is added here; EncryptionRefusal stops a setting that asks for encryption, so
        // that it is not dropped unnoticed.
        break;
    }
    return text;
}

// Returns why this driver cannot carry out the Encrypt setting, or an empty text when the
// connection may be made. Its cases must follow ConnectionString: a setting that would add no
// keyword there, although it asks for something, has to be refused here.
QString TNVXSQLMS::EncryptionRefusal(const TNVXSQLSettings &settings, const QString &driver)
{
    const TAsked asked = Asked(settings.Encrypt());
    const QString setting
        = QStringLiteral("The connection's Encrypt \"%1\"").arg(settings.Encrypt());
    const QString named = QStringLiteral("the ODBC driver \"%1\" (odbc/driver)").arg(driver);
    switch (DriverKind(driver)) {
    case TDriverKind::Microsoft:
        // Versions 17 and, for Native Client, 11 are refused for strict; 18 passes.
        if (asked == TAsked::Strict && MicrosoftVersion(driver) < 18) {
            return setting + " needs ODBC Driver 18 for SQL Server or later, which " + named
                   + " is not: set Encrypt to yes, or odbc/driver to a newer driver";
        }
        return QString();
    case TDriverKind::FreeTDS:
        // ConnectionString would add nothing for an unknown word, and the connection would be made
        // as if Encrypt were not set.
        if (asked == TAsked::Unknown) {
            return setting + " is no value " + named
                   + " has a keyword for: set Encrypt to yes, no or Driver default";
        }
        return QString();
    case TDriverKind::Other:
        // "No" is accepted without a keyword, since what it asks for is what this program takes
        // such a connection to be: unencrypted.
        if (asked == TAsked::DriverDefault || asked == TAsked::No) {
            return QString();
        }
        return setting + " cannot be honoured: " + named
               + " takes no encryption setting this program knows, and the connection would "
                 "not be encrypted. Set odbc/driver to ODBC Driver 18 for SQL Server or "
                 "FreeTDS, or Encrypt to Driver default";
    }
    return QString();
}

// Tells the user what the driver makes of the two settings. The limit of 18 and the three kinds
// are those of EncryptionRefusal, so a change there needs one here.
QString TNVXSQLMS::EncryptionNote(const QString &driver)
{
    switch (DriverKind(driver)) {
    case TDriverKind::Microsoft:
        return MicrosoftVersion(driver) < 18
                   ? QStringLiteral("%1 takes Encrypt and Trust Server Certificate;\nit knows "
                                    "no \"strict\", which it refuses.")
                         .arg(driver)
                   : QStringLiteral("%1 takes Encrypt and Trust Server Certificate.").arg(driver);
    case TDriverKind::FreeTDS:
        return QStringLiteral("%1 encrypts for yes and strict alike. It checks the server's\n"
                              "certificate only when freetds.conf names a CA file\n(ca file = "
                              "system), and has no Trust Server Certificate.")
            .arg(driver);
    case TDriverKind::Other:
        break;
    }
    return QStringLiteral("The driver \"%1\" (odbc/driver) takes neither setting:\na connection "
                          "set to encrypt is refused.")
        .arg(driver);
}

QString TNVXSQLMS::ConnectionRefusal(const TNVXSQLSettings &settings) const
{
    return EncryptionRefusal(settings, driver);
}

// Replaces the driver's message only when the configured name is surely the cause: the list of
// registered drivers could be read and the name is not in it, whatever its letter case. Otherwise
// the driver's own text is returned unchanged.
QString TNVXSQLMS::OpenFailureText(const QString &driverText) const
{
    QStringList registered;
    if (!RegisteredOdbcDrivers(registered)) {
        return driverText;
    }
    for (const QString &name : qAsConst(registered)) {
        if (name.compare(driver, Qt::CaseInsensitive) == 0) {
            return driverText;
        }
    }
    QStringList quoted;
    for (const QString &name : qAsConst(registered)) {
        quoted << '"' + name + '"';
    }
    // The driver's text is kept in brackets at the end. With nothing registered the sentence says
    // so instead of ending in an empty list.
    return QStringLiteral("The ODBC driver \"%1\" that the setting odbc/driver names is not "
                          "registered on this computer; %2. Set odbc/driver in KestrovaUtility.ini "
                          "to the name of one of them. (%3)")
        .arg(driver,
             quoted.isEmpty() ? QStringLiteral("no ODBC driver is registered")
                              : QStringLiteral("the drivers registered are ")
                                    + quoted.join(QStringLiteral(", ")),
             driverText);
}

void TNVXSQLMS::ConfigureConnection(QSqlDatabase &db, const TNVXSQLSettings &settings,
                                    const QString &name)
{
    db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
    // Qt's ODBC driver takes a database name that holds DRIVER= as a whole connection string
    // instead of a data source name.
    db.setDatabaseName(ConnectionString(settings, driver));
    // Qt's ODBC driver appends these to the connection string as UID and PWD unquoted.
    db.setUserName(OdbcValue(settings.UserName()));
    db.setPassword(OdbcValue(settings.Password()));
}

// Fails without sending a statement, so a caller has to go through SetTableConstraints or
// EnableTableConstraints for each table.
TNVXSQLResult TNVXSQLMS::SetForeignKeys(bool)
{
    return TNVXSQLResult::Failure(
        QStringLiteral("Constraints are switched table by table on SQL Server"));
}

// ALL takes in the table's foreign-key and CHECK constraints, not its primary key or unique ones.
// A restart fails when a stored row breaks a constraint.
TNVXSQLResult TNVXSQLMS::SetTableConstraints(const QString &table, bool check)
{
    // WITH CHECK: the rows written while the constraints were off are checked, so the server
    // trusts the constraints again (a constraint enabled without it stays untrusted).
    return Execute("ALTER TABLE " + table
                   + (check ? " WITH CHECK CHECK CONSTRAINT ALL;" : " NOCHECK CONSTRAINT ALL;"));
}

// Without WITH CHECK the server does not read the stored rows when it switches a constraint on
// again, so rows that break it stay and cause no error here.
TNVXSQLResult TNVXSQLMS::EnableTableConstraints(const QString &table)
{
    return Execute("ALTER TABLE " + table + " CHECK CONSTRAINT ALL;");
}

QString TNVXSQLMS::UpdateLockHint() const
{
    // UPDLOCK keeps a second reader with the same hint from taking the same row, and HOLDLOCK also
    // locks the key range, so a row found missing cannot be inserted by another connection
    // meanwhile. The leading blank lets the hint follow a table name directly.
    return QStringLiteral(" WITH (UPDLOCK, HOLDLOCK)");
}

TNVXSQLResult TNVXSQLMS::SetLockWait(int milliseconds)
{
    // Stored before it is applied, since ApplyLockWait reads the member. On a closed connection
    // that is all that happens, and AfterOpen sends the value later.
    lockWait = milliseconds;
    return IsOpen() ? ApplyLockWait() : TNVXSQLResult::Success();
}

// Both settings belong to the server session and are lost with it, so they are sent again after
// each opening.
TNVXSQLResult TNVXSQLMS::AfterOpen()
{
    // The server writes its messages in the login's language; a lock wait that ran out is told
    // apart by its English text where the driver keeps only the code of the message after it.
    const TNVXSQLResult language = Execute(QStringLiteral("SET LANGUAGE us_english;"));
    return language.IsOk() ? ApplyLockWait() : language;
}

TNVXSQLResult TNVXSQLMS::ApplyLockWait()
{
    // The server reads the number as milliseconds: 5000 waits five seconds, 0 fails at once, and
    // -1 waits without end.
    return Execute("SET LOCK_TIMEOUT " + QString::number(lockWait) + ";");
}

// TOP bounds the delete by itself, so the key column is not needed. Which matching rows go first
// is left to the server, which does not matter to a caller that repeats until a batch comes up
// short.
QString TNVXSQLMS::DeleteBatchSql(const QString &table, const QString &, const QString &condition,
                                  int batch) const
{
    return "DELETE TOP (" + QString::number(batch) + ") FROM " + table + " WHERE " + condition
           + ";";
}

std::unique_ptr<TNVXSQLInsert> TNVXSQLMS::PrepareInsert(const QString &sql) const
{
    QString text = sql.trimmed();
    // One closing semicolon is taken off, because the text added below brings its own.
    if (text.endsWith(';')) {
        text.chop(1);
    }
    // The key is read in the same batch as the insert because SCOPE_IDENTITY sees only its own
    // scope; this also keeps out a key that a trigger's insert made. It returns a NUMERIC, cast to
    // BIGINT to fit the 64-bit key, and NULL when the table has no identity column.
    return PrepareInsertReadingKey(text
                                   + "; SELECT CAST(SCOPE_IDENTITY() AS BIGINT) AS "
                                     "InsertedKey;");
}

// Qt's ODBC driver reports no size for a SELECT. The walk has to come back from the last row, so
// the query must not be forward only.
int TNVXSQLMS::QuerySize(QSqlQuery &query)
{
    return CountRowsByWalking(query);
}

TNVXSQLResult TNVXSQLMS::FindTable(const QString &table)
{
    // The table name is a value here, compared with the catalogue's, so it can be bound. BASE
    // TABLE keeps a view of that name from counting.
    return SelectFirst(QStringLiteral("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE "
                                      "TABLE_TYPE = 'BASE TABLE' AND TABLE_NAME = ?;"),
                       {table});
}

TNVXSQLResult TNVXSQLMS::FindValue(const QString &table, const QString &keyColumn,
                                   const QString &keyValue)
{
    // A returned row is a found row: judging by the key's value would call a stored key 0 not
    // found and insert that row a second time.
    return SelectFirst("SELECT TOP 1 " + keyColumn + " FROM " + table + " WHERE " + keyColumn
                           + " = ?;",
                       {keyValue});
}

// A negative number means no bound. The text belongs directly after an ORDER BY, without which the
// server refuses OFFSET. Limit 10 with offset 20 gives OFFSET 20 ROWS FETCH NEXT 10 ROWS ONLY;
// limit 10 with offset -1 starts at OFFSET 0; both negative give an empty text.
QString TNVXSQLMS::LimitClause(int limit, int offset) const
{
    QString text;
    if (offset >= 0) {
        text = " OFFSET " + QString::number(offset) + " ROWS ";
    } else if (limit >= 0) {
        // FETCH needs an OFFSET before it.
        text = QStringLiteral(" OFFSET 0 ROWS ");
    }
    if (limit >= 0) {
        text += " FETCH NEXT " + QString::number(limit) + " ROWS ONLY ";
    }
    return text;
}

TNVXSQLResult TNVXSQLMS::RenameTable(const QString &oldName, const QString &newName)
{
    // A procedure may be called without EXEC only as the first statement of a batch, so nothing
    // can be put before it. Indexes keep their names, including those UniqueIndexSql made from the
    // old table name.
    return Execute("sp_rename '" + oldName + "', '" + newName + "';");
}

TNVXSQLResult TNVXSQLMS::RenameColumn(const QString &table, const QString &oldName,
                                      const QString &newName)
{
    // The old name is qualified by its table, the new one is not: the server would take a dot in
    // it as part of the column's name.
    return Execute("sp_rename '" + table + "." + oldName + "','" + newName + "','COLUMN';");
}

QString TNVXSQLMS::CreateTableSql(const TNVXSQLTable &table) const
{
    // The identity and the key come before the default and the constraint here.
    return CreateTableText(table, [this, &table](const TNVXSQLColumn &column, bool singleKey) {
        // An Integer column Id with NotNull and AutoIncrement as the single key becomes, blanks
        // aside, Id INT NOT NULL IDENTITY(1,1) PRIMARY KEY.
        QString text = column.Name() + " " + TypeName(column.Type(), column.Size()) + " ";
        if (column.Flags() & TNVXSQLColumn::NotNull) {
            text += QStringLiteral("NOT NULL ");
        }
        // UniqueIndexSql itself decides whether the word is written, so a unique column gets
        // either UNIQUE or an index, never both and never neither.
        if ((column.Flags() & TNVXSQLColumn::Unique)
            && UniqueIndexSql(table.Name(), column).isEmpty()) {
            text += QStringLiteral("UNIQUE ");
        }
        if (column.Flags() & TNVXSQLColumn::AutoIncrement) {
            text += QStringLiteral("IDENTITY(1,1) ");
        }
        // For a key of several columns this is false for each of them, and CreateTableText writes
        // the key once for the table.
        if (singleKey) {
            text += QStringLiteral("PRIMARY KEY ");
        }
        // The default is SQL as it stands, so a text default has to bring its own quotes.
        if (!column.DefaultValue().isEmpty()) {
            text += " DEFAULT " + column.DefaultValue() + " ";
        }
        text += " " + column.Constraint() + " ";
        return text;
    });
}

// SQL Server's UNIQUE counts NULLs as equal and would allow a single row without a value. A
// filtered index leaves those rows out and keeps only real values unique.
QStringList TNVXSQLMS::UniqueIndexSql(const QString &table, const TNVXSQLColumn &column) const
{
    // A NOT NULL column cannot meet that case, so its plain UNIQUE in CreateTableSql is enough.
    if (!(column.Flags() & TNVXSQLColumn::Unique) || (column.Flags() & TNVXSQLColumn::NotNull)) {
        return QStringList();
    }
    // A nullable unique column Code of table Card gives an index named Card_Code_Unique.
    return {"CREATE UNIQUE INDEX " + table + "_" + column.Name() + "_Unique ON " + table + " ("
            + column.Name() + ") WHERE " + column.Name() + " IS NOT NULL;"};
}

// Dates and times are turned into text by the server, under the same column name so that callers
// still find the field. Style 108 gives hh:mm:ss, exactly 8 characters. Style 126 gives ISO text
// with a T, at most 33 characters here: 10 for the date, the T, 8 for the time, 8 for the fraction
// and 6 for the offset.
QString TNVXSQLMS::SelectColumn(const QString &name, int type) const
{
    switch (type) {
    case TNVXSQLColumn::Time:
        return "CONVERT(VARCHAR(8), " + name + ", 108) AS " + name;
    case TNVXSQLColumn::DateTime:
        return "CONVERT(VARCHAR(34), " + name + ", 126) AS " + name;
    default:
        return name;
    }
}

QString TNVXSQLMS::OrderColumn(const QString &table, const QString &name, int type) const
{
    // ORDER BY with the bare name would sort the converted text that SelectColumn names alike.
    // Text order is wrong across offsets: 23:00+02:00 is earlier than 22:00+00:00 but sorts after
    // it. The table's name in front reaches the stored value.
    return type == TNVXSQLColumn::Time || type == TNVXSQLColumn::DateTime ? table + "." + name
                                                                          : name;
}

QString TNVXSQLMS::SecondsOfDay(const QString &column) const
{
    // DATEDIFF counts the second boundaries passed since midnight, so 01:02:03 gives 3600 + 120 +
    // 3 = 3723 and a fraction of a second is dropped.
    return "DATEDIFF(SECOND, '00:00:00', " + column + ")";
}

QString TNVXSQLMS::LikeCondition(const QString &column, const QString &pattern, bool negated) const
{
    // Whether LIKE minds the letter case depends on the column's collation here, so both sides are
    // lowered: the pattern Ab% is compared as ab%. The wildcards are not letters and stay as they
    // are.
    return TNVXSQLBase::LikeCondition("LOWER(" + column + ")", pattern.toLower(), negated);
}

QString TNVXSQLMS::DateTimeText(const QDateTime &time) const
{
    if (!time.isValid()) {
        return QString();
    }
    // Qt writes no offset for a local time in ISO form. Converting to the time's own offset leaves
    // the clock reading unchanged and makes Qt write it, as in 12:00:00+02:00, so that the server
    // stores the right moment.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

QString TNVXSQLMS::TypeName(int type, int size) const
{
    switch (type) {
    case TNVXSQLColumn::Integer:
        return QStringLiteral("INT");
    case TNVXSQLColumn::BigInteger:
        return QStringLiteral("BIGINT");
    case TNVXSQLColumn::Boolean:
        return QStringLiteral("BIT");
    case TNVXSQLColumn::Real:
        return QStringLiteral("REAL");
    case TNVXSQLColumn::Text:
        return QStringLiteral("VARCHAR(MAX)");
    case TNVXSQLColumn::BoundedText:
        // The size of a VARCHAR counts bytes, not characters, so text outside ASCII may reach it
        // sooner. Size 0 comes only from a caller without a valid column, since Validate refuses
        // it for bounded text.
        return size == 0 ? QStringLiteral("VARCHAR(MAX)")
                         : "VARCHAR(" + QString::number(static_cast<uint>(size)) + ")";
    case TNVXSQLColumn::Blob:
        return QStringLiteral("VARBINARY(MAX)");
    case TNVXSQLColumn::Date:
        return QStringLiteral("DATE");
    case TNVXSQLColumn::Time:
        return QStringLiteral("TIME");
    case TNVXSQLColumn::DateTime:
        // This type keeps the offset that DateTimeText writes, and SelectColumn reads it back.
        return QStringLiteral("DATETIMEOFFSET");
    default:
        // Reached for NoType and unknown codes. The words are no SQL type, so the server refuses a
        // statement that contains them.
        return QStringLiteral("****UNKNOWN DATA TYPE****");
    }
}

QString TNVXSQLMS::ForeignKeyActionText(int action) const
{
    // The server has no RESTRICT; NO ACTION refuses the change the same way.
    if (action == TNVXSQLForeignKey::Restrict) {
        return QStringLiteral("No Action");
    }
    return TNVXSQLBase::ForeignKeyActionText(action);
}

// Answers for one flag at a time: of several bits set, the first one tested wins, so NotNull with
// Unique (1 + 2 = 3) gives only NOT NULL.
QString TNVXSQLMS::ConstraintText(int flag) const
{
    if (flag & TNVXSQLColumn::NotNull) {
        return QStringLiteral(" NOT NULL ");
    }
    if (flag & TNVXSQLColumn::Unique) {
        return QStringLiteral(" UNIQUE ");
    }
    if (flag & TNVXSQLColumn::AutoIncrement) {
        // Without numbers the server takes a start of 1 and a step of 1, the same as the
        // IDENTITY(1,1) in CreateTableSql.
        return QStringLiteral(" IDENTITY ");
    }
    return QString();
}

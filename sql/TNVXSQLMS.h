#pragma once

#include "sql/TNVXSQLBase.h"

// The SQL object for a Microsoft SQL Server database, reached through Qt's ODBC driver and
// the server's ODBC driver. Transactions, table copies and the add-column flags are the
// base's; constraint switching, look-ups, paging, renames and CREATE TABLE are the server's.
//
// The database is shared with other computers and the companion program: a statement waits
// for another connection's lock at most LockWaitMs (SetLockWait), constraints are switched
// only table by table, by name, and a new row's key is read from its own insert.
class TNVXSQLMS : public TNVXSQLBase
{
public:
    // How long a statement waits for another connection's lock unless SetLockWait says
    // otherwise: a log page on another computer gives up after this, not when the store that
    // holds the rows is done.
    static constexpr int LockWaitMs = 5000;

    // driver: the name under which the server's ODBC driver is registered.
    explicit TNVXSQLMS(const TNVXSQLSettings &settings,
                       const QString &driver = QStringLiteral("SQL SERVER"));

    // Refused: switching every table of the database would switch the companion program's too,
    // and locks them all. SetTableConstraints switches one table of the caller's.
    TNVXSQLResult SetForeignKeys(bool enable) override;
    TNVXSQLResult SetTableConstraints(const QString &table, bool check) override;
    // CHECK CONSTRAINT ALL without WITH CHECK: the server no longer trusts them for the rows
    // already stored.
    TNVXSQLResult EnableTableConstraints(const QString &table) override;
    // An update lock held to the transaction's end: a second reader with the same hint waits.
    QString UpdateLockHint() const override;
    // SET LOCK_TIMEOUT, now when the connection is open and again at every opening.
    TNVXSQLResult SetLockWait(int milliseconds) override;
    int LockWait() const override { return lockWait; }
    // The key from SCOPE_IDENTITY() in the insert's own batch, never @@IDENTITY (Qt's
    // lastInsertId), which a trigger's insert into another table would change. (An OUTPUT
    // clause without INTO is refused on a table with a trigger.)
    std::unique_ptr<TNVXSQLInsert> PrepareInsert(const QString &sql) const override;
    int QuerySize(QSqlQuery &query) override;
    // Ok when a row holds the key value, whatever that value is.
    TNVXSQLResult FindValue(const QString &table, const QString &keyColumn,
                            const QString &keyValue) override;
    TNVXSQLResult FindTable(const QString &table) override;
    QString LimitClause(int limit, int offset) const override;
    TNVXSQLResult RenameTable(const QString &oldName, const QString &newName) override;
    TNVXSQLResult RenameColumn(const QString &table, const QString &oldName,
                               const QString &newName) override;
    QString CreateTableSql(const TNVXSQLTable &table) const override;
    QString TypeName(int type, int size) const override;
    QString ForeignKeyActionText(int action) const override;
    bool KeepsTextSizes() const override { return true; }
    // TIME and DATETIMEOFFSET are described by the server's drivers with type codes of their
    // own, which Qt's ODBC driver reads as bytes: they are selected as text in one fixed style,
    // ISO 8601 ("hh:mm:ss", "yyyy-mm-ddThh:mm:ss[.fraction]+hh:mm").
    QString SelectColumn(const QString &name, int type) const override;
    // A converted column named by its table: an unqualified name in ORDER BY would sort by the
    // converted text of the SELECT list, which no index serves.
    QString OrderColumn(const QString &table, const QString &name, int type) const override;
    // DATEDIFF from midnight: a text operand is taken as a time on the same default day.
    QString SecondsOfDay(const QString &column) const override;
    // Both sides in lower case: the server's LIKE follows the column's collation, which may
    // tell letter cases apart.
    QString LikeCondition(const QString &column, const QString &pattern,
                          bool negated = false) const override;
    // With its offset: a DATETIMEOFFSET column takes a text without one as UTC.
    QString DateTimeText(const QDateTime &time) const override;
    QString ConstraintText(int flag) const override;
    // The server takes NULLs as equal under UNIQUE: a unique column that may be NULL is made
    // unique by an index over its values that are not NULL instead.
    QStringList UniqueIndexSql(const QString &table, const TNVXSQLColumn &column) const override;

    // The drivers whose encryption settings the program knows, told apart by their registered
    // names: Microsoft's "ODBC Driver N for SQL Server" (and its "SQL Server Native Client"), and
    // FreeTDS's (a name holding "FreeTDS"). Any other driver, Windows' own "SQL Server" included,
    // is given no encryption setting.
    enum class TDriverKind { Microsoft, FreeTDS, Other };
    static TDriverKind DriverKind(const QString &driver);
    // The ODBC connection string of the driver and the settings' server, port and database,
    // and their encryption and certificate trust when they set them, each in the driver's own
    // keyword: Microsoft's Encrypt and TrustServerCertificate; FreeTDS's Encryption ("require"
    // for yes or strict, "request" for no), which checks a certificate only when its
    // freetds.conf names a CA file and has no setting to trust one it cannot check.
    static QString ConnectionString(const TNVXSQLSettings &settings,
                                    const QString &driver = QStringLiteral("SQL SERVER"));
    // Why the driver cannot take the settings' encryption as they ask it (a connection asked to
    // be encrypted by a driver that has no setting for it, "strict" before Driver 18, a value the
    // driver knows no keyword for), naming the setting; empty when it can.
    static QString EncryptionRefusal(const TNVXSQLSettings &settings, const QString &driver);
    // What the driver takes of the encryption settings, as the connection editor says it.
    static QString EncryptionNote(const QString &driver);
    // An ODBC attribute value as written into a connection string: a value holding ";", "{"
    // or "}" is enclosed in braces, its "}" doubled, so it cannot end early or add attributes.
    static QString OdbcValue(const QString &value);

protected:
    void ConfigureConnection(QSqlDatabase &db, const TNVXSQLSettings &settings,
                             const QString &name) override;
    // The session's language (English, whatever the login's) and its lock wait.
    TNVXSQLResult AfterOpen() override;
    QString ConnectionRefusal(const TNVXSQLSettings &settings) const override;
    // A driver that is not registered is named with the setting that names it and the drivers
    // that are.
    QString OpenFailureText(const QString &driverText) const override;
    // DELETE TOP (n): the server has no LIMIT.
    QString DeleteBatchSql(const QString &table, const QString &keyColumn, const QString &condition,
                           int batch) const override;

private:
    TNVXSQLResult ApplyLockWait();

    QString driver;
    int lockWait = LockWaitMs;
};

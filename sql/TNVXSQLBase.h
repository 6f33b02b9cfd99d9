#pragma once

#include "foundation/TNVXSQLSettings.h"
#include "sql/TNVXSQLResult.h"
#include "sql/TNVXSQLTable.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

// The database-neutral SQL object: owns one Qt connection, runs statements
// with bound values and transactions, and builds the DDL that is the same
// everywhere. The dialects answer, through the virtual operations, whatever
// differs between database engines. Used by the thread that connected it.
//
// Statement texts are built only from the program's own table and column
// names; every value reaches a statement as a bound parameter.
class TNVXSQLInsert;

class TNVXSQLBase
{
public:
    // A row as texts, keyed by lower-case field name.
    using TRecordMap = QMap<QString, QString>;
    // (field name, value text) pairs in a given order.
    using TFieldList = QList<QPair<QString, QString>>;

    TNVXSQLBase();
    explicit TNVXSQLBase(const TNVXSQLSettings &settings);
    virtual ~TNVXSQLBase();

    TNVXSQLBase(const TNVXSQLBase &) = delete;
    TNVXSQLBase &operator=(const TNVXSQLBase &) = delete;

    virtual TNVXSQLResult SetForeignKeys(bool enable);
    // Stops (check false) or restarts the checking of one table's foreign-key and CHECK
    // constraints; a restart checks the rows stored meanwhile. Not done here.
    virtual TNVXSQLResult SetTableConstraints(const QString &table, bool check);
    // Restarts the checking of one table's constraints for the rows written from now on and
    // leaves the stored ones unchecked. Not done here.
    virtual TNVXSQLResult EnableTableConstraints(const QString &table);
    // The table hint by which a read in a transaction holds what it read locked against other
    // writers to the transaction's end, where the transaction alone does not: empty here.
    virtual QString UpdateLockHint() const;
    // How long a statement of this connection waits for another connection's lock before it
    // fails with SharedDatabaseBusyText, kept for the connection when it is opened again. Ok
    // without a statement where the dialect bounds its waits itself.
    virtual TNVXSQLResult SetLockWait(int milliseconds);
    // The wait SetLockWait set, or -1 where the dialect has its own bound.
    virtual int LockWait() const { return -1; }
    virtual TNVXSQLResult BeginTransaction();
    virtual TNVXSQLResult Commit();
    // Commits when the work is ok, otherwise rolls back; a failed commit is
    // rolled back too, so no path leaves the transaction open.
    virtual TNVXSQLResult EndTransaction(const TNVXSQLResult &work);
    virtual TNVXSQLResult Rollback();
    virtual int QuerySize(QSqlQuery &query);
    virtual TNVXSQLResult FindValue(const QString &table, const QString &keyColumn,
                                    const QString &keyValue);
    virtual TNVXSQLResult CopyTable(const QString &sourceTable, const QString &newTable);
    // Looks the table up in the database's catalogue, in any case: an outcome when it is
    // there, none when it is not, and an error only when the catalogue could not be read
    // (unlike TableExists, which cannot tell a missing table from an unreadable database).
    virtual TNVXSQLResult FindTable(const QString &table);
    virtual QString LimitClause(int limit, int offset) const;
    virtual TNVXSQLResult RenameTable(const QString &oldName, const QString &newName);
    virtual TNVXSQLResult RenameColumn(const QString &table, const QString &oldName,
                                       const QString &newName);
    virtual QString CreateTableSql(const TNVXSQLTable &table) const = 0;
    virtual QString TypeName(int type, int size) const = 0;
    virtual QString ForeignKeyActionText(int action) const;
    virtual QString ConstraintText(int flag) const = 0;
    virtual int AddColumnFlagMask() const;
    // The statements that keep a column's values unique where its own UNIQUE cannot: empty
    // here, where UNIQUE lets any number of rows be NULL.
    virtual QStringList UniqueIndexSql(const QString &table, const TNVXSQLColumn &column) const;

    TNVXSQLResult Connect(const TNVXSQLSettings &settings);
    TNVXSQLResult CreateConnection();
    TNVXSQLResult Open();
    TNVXSQLResult EnsureOpen();
    void Close();
    bool IsOpen() const;
    TNVXSQLResult CheckConnection();
    TNVXSQLSettings Settings() const { return settings; }
    std::shared_ptr<QSqlDatabase> Database() const { return database; }

    // While a reason is set, every statement and transaction step on this connection fails at
    // once with that reason as its error. A change that runs its thread's events in the middle
    // of a transaction sets it for that time, so that work started from those events (a timer,
    // a queued call) is refused clearly instead of joining the transaction and sharing its
    // rollback. An empty reason lets statements run again.
    void SetRefusal(const QString &reason) { refusal = reason; }
    const QString &Refusal() const { return refusal; }

    QSqlQuery Prepare(const QString &sql) const;
    // The same, read forward only when asked (set before the statement is prepared).
    QSqlQuery Prepare(const QString &sql, bool forwardOnly) const;
    // An INSERT for many rows; through Qt here, more directly where a dialect can.
    virtual std::unique_ptr<TNVXSQLInsert> PrepareInsert(const QString &sql) const;
    TNVXSQLResult Execute(const QString &sql, const QVariantList &values = QVariantList());
    TNVXSQLResult SelectFirst(const QString &sql, const QVariantList &values = QVariantList());
    TNVXSQLResult ExecuteUpdate(const QString &sql, const QVariantList &values = QVariantList());

    // The text as the column stores it. A database that holds a bounded text column to its size
    // (KeepsTextSizes) refuses a longer text, and with it the whole statement: there the text is
    // cut to what fits the column, counted in UTF-8 bytes so that it fits whatever the server's
    // code page, and the program's log names the record and the column. Elsewhere, and for
    // other columns, the text as it is. Only for texts a kiosk sent, which cannot be asked for
    // again; a text a user typed is refused instead (TextLimitError).
    QString FitText(const QString &table, const TNVXSQLColumn &column, const QString &text,
                    const QString &record) const;
    virtual bool KeepsTextSizes() const { return false; }

    // Why the text does not fit the bounded text column, naming the field: more characters
    // than its size, or, where the database holds the column to its size (KeepsTextSizes),
    // more bytes than that in UTF-8, which is what it takes in any of the server's code pages
    // at most. Empty when it fits and for other columns.
    QString TextLimitError(const QString &field, const TNVXSQLColumn &column,
                           const QString &text) const;

    // Deletes the table's rows that the condition takes (its values bound in order), at most
    // batch rows per statement and each statement on its own, so that no statement holds its
    // locks for long, until a statement deletes fewer than a batch. Runs outside any
    // transaction of the caller's; a failure leaves the batches before it deleted. The rows
    // deleted, those before a failure included, go to deleted when it is given.
    TNVXSQLResult DeleteInBatches(const QString &table, const QString &keyColumn,
                                  const QString &condition, const QVariantList &values, int batch,
                                  qint64 *deleted = nullptr);

    // A column of a type (TNVXSQLColumn::Type) as a SELECT list names it so that Qt's driver
    // reads its value as this program writes it, under the column's own name: here the name.
    virtual QString SelectColumn(const QString &name, int type) const;
    // A column of a table as a condition or ORDER BY names it where the SELECT list may hold a
    // converted copy under the same name (SelectColumn): here the name.
    virtual QString OrderColumn(const QString &table, const QString &name, int type) const;
    // "column [NOT] LIKE 'pattern'" for a pattern of the program's own, matched whatever the
    // letter case: SQLite's LIKE ignores the case of ASCII letters.
    virtual QString LikeCondition(const QString &column, const QString &pattern,
                                  bool negated = false) const;
    // The seconds since midnight of a TIME column's value (named as OrderColumn names it), as
    // an integer expression for conditions and orders: through SQLite's date functions here.
    virtual QString SecondsOfDay(const QString &column) const;
    // A date and time as a statement writes it: ISO text without an offset here, which the
    // database keeps as it is.
    virtual QString DateTimeText(const QDateTime &time) const;

    // CREATE TABLE and the unique indexes of its columns.
    TNVXSQLResult CreateTable(const TNVXSQLTable &table);
    TNVXSQLResult DropTable(const QString &table);
    TNVXSQLResult DropColumn(const QString &table, const QString &column);
    TNVXSQLResult AddColumn(const QString &table, const TNVXSQLColumn &column,
                            const TNVXSQLForeignKey &key = TNVXSQLForeignKey());
    TNVXSQLResult TableExists(const QString &table) const;
    QStringList TableColumnNames(const QString &table) const;
    QStringList ConstraintWords(int flags) const;

    // Row save: updates the row whose key column holds the key value, or
    // inserts it. Runs no transaction of its own.
    TNVXSQLResult Save(const QString &table, TFieldList fields, const QString &keyColumn,
                       const QString &keyValue, bool includeKey);
    TNVXSQLResult SaveMap(const QString &table, const TRecordMap &map, const QString &keyColumn,
                          const QString &keyValue, bool includeKey);

    static TRecordMap RecordToMap(const QSqlRecord &record);
    static TRecordMap QueryToMap(const QSqlQuery &query);
    static QString MapValue(const TRecordMap &map, const QString &name,
                            const QString &defaultValue = QString());
    static void SetMapValue(TRecordMap &map, const QString &name, const QString &value);
    static QStringList MapKeys(const TRecordMap &map);
    static TFieldList RecordToFieldList(const QSqlRecord &record);
    static TFieldList QueryToFieldList(const QSqlQuery &query);
    static TFieldList MapToFieldList(const TRecordMap &map);
    static void RemoveField(TFieldList &fields, const QString &name);
    static QString &FieldValue(TFieldList &fields, const QString &name);

protected:
    // Where a dialect adds the Qt connection under the given name with its
    // driver and sets it up from the settings. It does not open it.
    virtual void ConfigureConnection(QSqlDatabase &db, const TNVXSQLSettings &settings,
                                     const QString &name);
    // What a newly opened connection is set up with before its first statement; a failure
    // closes it again. Nothing here.
    virtual TNVXSQLResult AfterOpen();
    // Why the settings must not reach the driver at all (the connection is then never made,
    // and opening it says why); empty here.
    virtual QString ConnectionRefusal(const TNVXSQLSettings &settings) const;
    // The text of a failed opening, as the technician is to read it: the driver's own here.
    virtual QString OpenFailureText(const QString &driverText) const;
    // One batch of DeleteInBatches: SQLite's form, through the key.
    virtual QString DeleteBatchSql(const QString &table, const QString &keyColumn,
                                   const QString &condition, int batch) const;
    // An insert whose statement ends in a SELECT of the new row's key, read after each run
    // from the first result that has columns.
    std::unique_ptr<TNVXSQLInsert> PrepareInsertReadingKey(const QString &sql) const;

    // The CREATE TABLE text of both dialects around each dialect's own text of a column, which
    // is told whether the column is the table's single primary-key column: the frame, the
    // commas, a primary key of several columns and the foreign keys. A definition without
    // columns gives the unfinished frame; an invalid column or foreign key gives
    // "Invalid column: " or "Invalid foreign key: " and its name instead of SQL.
    QString CreateTableText(
        const TNVXSQLTable &table,
        const std::function<QString(const TNVXSQLColumn &, bool singleKey)> &columnText) const;

    // For drivers that report no size: counts a SELECT's rows by moving to the last one and
    // puts the query back where it was; -1 for a query that is not an active SELECT.
    static int CountRowsByWalking(QSqlQuery &query);

    // The number for the next Qt connection name, shared by every SQL object
    // of the process: 0 to 999999, then 0 again.
    static int TakeConnectionNumber();

private:
    QSqlQuery PrepareBound(const QString &sql, const QVariantList &values) const;

    std::shared_ptr<QSqlDatabase> database;
    QString connectionName;
    TNVXSQLSettings settings;
    QMutex mutex;
    QString refusal;
    // Why the last connect made no connection, which opening it reports; empty when it made one.
    QString connectFailure;
};

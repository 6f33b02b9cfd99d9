/*
 * Keeps one uniquely named Qt SQL connection and runs statements, transactions, table changes and
 * record saves on it, with plain defaults where databases differ. Connect or the settings
 * constructor sets the connection up, and Open must follow before statements can run; a set-up
 * failure is remembered and handed out by Open. Statements pass through Prepare, where a non-empty
 * refusal replaces them with one that fails, and the transaction calls check that refusal
 * themselves. The record helpers turn rows into lower-case maps or ordered field lists, which Save
 * writes back as an UPDATE or INSERT.
 */
#include "sql/TNVXSQLBase.h"

#include "sql/TNVXSQLInsert.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>

#include <atomic>

namespace {

// Returned by operations without a generic version here, so a call that reaches one fails with a
// reason instead of seeming to work.
const char *const kBaseDoesNothing = "Base class function does nothing";
const int kLastConnectionNumber = 999999;

std::atomic<int> connectionCounter{0};

// The statement of a connection that refuses work: preparing or running it fails with the
// reason, so callers see the usual failed query and its error text.
class TRefusedResult : public QSqlResult
{
public:
    TRefusedResult(const QSqlDriver *driver, const QString &reason)
        : QSqlResult(driver), reason(reason)
    {
        Refuse();
    }

protected:
    QVariant data(int) override { return QVariant(); }
    bool isNull(int) override { return true; }
    bool reset(const QString &) override { return Refuse(); }
    bool prepare(const QString &) override { return Refuse(); }
    bool savePrepare(const QString &sql) override
    {
        setQuery(sql);
        return Refuse();
    }
    bool exec() override { return Refuse(); }
    bool fetch(int) override { return false; }
    bool fetchFirst() override { return false; }
    bool fetchLast() override { return false; }
    int size() override { return -1; }
    int numRowsAffected() override { return -1; }

private:
    bool Refuse()
    {
        setLastError(QSqlError(QString(), reason, QSqlError::StatementError));
        return false;
    }

    QString reason;
};

} // namespace

// The pointer holds an unconfigured QSqlDatabase from the start, because Close, IsOpen and others
// use it without testing for null.
TNVXSQLBase::TNVXSQLBase() : database(std::make_shared<QSqlDatabase>()) {}

TNVXSQLBase::TNVXSQLBase(const TNVXSQLSettings &newSettings) : TNVXSQLBase()
{
    QMutexLocker lock(&mutex);
    settings = newSettings;
    // A connection that cannot be made stays closed: opening it says why.
    static_cast<void>(CreateConnection());
}

TNVXSQLBase::~TNVXSQLBase()
{
    Close();
    // Qt expects no QSqlDatabase object to refer to a connection that is being removed, so the
    // handle goes before removeDatabase. CreateConnection keeps the same order.
    database.reset();
    if (!connectionName.isEmpty()) {
        QSqlDatabase::removeDatabase(connectionName);
    }
}

// Hands out the counter's value and stores its successor in one atomic step, so threads do not
// share a number within one turn of the counter. A failed exchange reloads number and the
// successor is worked out afresh: 41 stores 42, 999999 stores 0.
int TNVXSQLBase::TakeConnectionNumber()
{
    int number = connectionCounter.load();
    while (!connectionCounter.compare_exchange_weak(
        number, number >= kLastConnectionNumber ? 0 : number + 1)) {
    }
    return number;
}

TNVXSQLResult TNVXSQLBase::Connect(const TNVXSQLSettings &newSettings)
{
    QMutexLocker lock(&mutex);
    settings = newSettings;
    return CreateConnection();
}

// Both callers hold the mutex, since settings, connection name and failure text must change
// together. A failure leaves an unconfigured handle in place and its reason in connectFailure,
// which Open returns before touching the driver.
TNVXSQLResult TNVXSQLBase::CreateConnection()
{
    database.reset();
    if (!connectionName.isEmpty()) {
        QSqlDatabase::removeDatabase(connectionName);
    }
    database = std::make_shared<QSqlDatabase>();

    const QString base = settings.ConnectionName().isEmpty() ? QStringLiteral("TNVXSQL")
                                                             : settings.ConnectionName();
    connectionName = base + QString::number(TakeConnectionNumber());

    connectFailure.clear();
    if (settings.Type() == TNVXSQLSettings::TypeNone) {
        connectFailure = QStringLiteral("No database selected");
    } else if (settings.DatabaseName().isEmpty()) {
        connectFailure = QStringLiteral("Database name cannot be empty");
    } else if (settings.Type() == TNVXSQLSettings::TypeMSSqlServer
               && !settings.PasswordError().isEmpty()) {
        // A server login without its stored password would only be refused by the server, and
        // then for the wrong reason.
        connectFailure = settings.PasswordError();
    } else {
        connectFailure = ConnectionRefusal(settings);
    }
    if (!connectFailure.isEmpty()) {
        return TNVXSQLResult::Failure(connectFailure);
    }
    ConfigureConnection(*database, settings, connectionName);
    return TNVXSQLResult::Success();
}

QString TNVXSQLBase::ConnectionRefusal(const TNVXSQLSettings &) const
{
    return QString();
}

QString TNVXSQLBase::OpenFailureText(const QString &driverText) const
{
    return driverText;
}

void TNVXSQLBase::ConfigureConnection(QSqlDatabase &, const TNVXSQLSettings &, const QString &) {}

TNVXSQLResult TNVXSQLBase::Open()
{
    if (!connectFailure.isEmpty()) {
        return TNVXSQLResult::Failure(connectFailure);
    }
    if (!database->open()) {
        return TNVXSQLResult::Failure(OpenFailureText(database->lastError().text()));
    }
    const TNVXSQLResult ready = AfterOpen();
    // A connection that opened but failed AfterOpen is closed again; left open, EnsureOpen would
    // take it as ready the next time.
    if (!ready.IsOk()) {
        database->close();
    }
    return ready;
}

TNVXSQLResult TNVXSQLBase::AfterOpen()
{
    return TNVXSQLResult::Success();
}

TNVXSQLResult TNVXSQLBase::EnsureOpen()
{
    if (database->isOpen()) {
        return TNVXSQLResult::Success();
    }
    // The whole driver text is kept: only an exact repeat is dropped, so a
    // message that does not repeat reaches the technician uncut.
    return Open();
}

void TNVXSQLBase::Close()
{
    database->close();
}

bool TNVXSQLBase::IsOpen() const
{
    return database->isOpen();
}

// Runs a real statement, because isOpen() only tells what the driver believes and may stay true
// after the server has gone. The statement's own error gives way to one fixed text, and a set
// refusal ends the same way.
TNVXSQLResult TNVXSQLBase::CheckConnection()
{
    if (Execute("SELECT 1").IsOk()) {
        return TNVXSQLResult::Success();
    }
    return TNVXSQLResult::Failure("Database Connection is inactive");
}

QSqlQuery TNVXSQLBase::Prepare(const QString &sql) const
{
    return Prepare(sql, false);
}

QSqlQuery TNVXSQLBase::Prepare(const QString &sql, bool forwardOnly) const
{
    // Built on this connection's own driver: a QSqlQuery given an invalid
    // database would silently fall back to Qt's default connection.
    if (!refusal.isEmpty()) {
        // Logged too, for callers that drop their results.
        qWarning().noquote() << refusal + ": refused" << sql;
    }
    // The query takes ownership of the result object, so neither branch needs a delete. Preparing
    // may fail; the query is still returned and carries the error, so callers must check it when
    // they run the query.
    QSqlQuery query(refusal.isEmpty() ? database->driver()->createResult()
                                      : new TRefusedResult(database->driver(), refusal));
    // Before the statement is prepared: Qt's ODBC driver sets its cursor then.
    query.setForwardOnly(forwardOnly);
    query.prepare(sql);
    return query;
}

namespace {

// An insert through the connection's Qt driver.
class TQtInsert : public TNVXSQLInsert
{
public:
    // The owner is kept by reference to ask for its refusal at each Exec, so the connection object
    // must outlive the insert.
    TQtInsert(const TNVXSQLBase &owner, QSqlQuery query, bool keyInResult)
        : owner(owner), query(std::move(query)), keyInResult(keyInResult)
    {
    }
    void BindText(int index, const QString &value) override { query.bindValue(index, value); }
    void BindInteger(int index, qint64 value) override { query.bindValue(index, qlonglong(value)); }
    void BindBytes(int index, const QByteArray &value) override { query.bindValue(index, value); }
    TNVXSQLResult Exec() override
    {
        // Asked again here because a refusal may be set after the statement was prepared, when the
        // query still holds a real driver result.
        if (!owner.Refusal().isEmpty()) {
            qWarning().noquote() << owner.Refusal() + ": refused" << query.lastQuery();
            return TNVXSQLResult::Failure(owner.Refusal());
        }
        // Cleared before each run, so a failed repeat cannot hand out the key of an earlier row.
        key = QVariant();
        const TNVXSQLResult result = TNVXSQLResult::FromExec(query);
        if (result.IsOk() && keyInResult) {
            // The row counts of the insert (and of any trigger it fires) come first.
            bool more = true;
            // Steps over results without columns until one is a SELECT: with two row counts ahead
            // of the key, nextResult runs twice. If none follows, key stays empty and LastInsertId
            // returns false.
            while (more && !query.isSelect()) {
                more = query.nextResult();
            }
            if (more && query.next()) {
                key = query.value(0);
            }
            query.finish();
        }
        return result;
    }
    // The key comes from the batch's result set or from the driver, depending on how the insert
    // was prepared. Without a numeric key, id becomes 0.
    bool LastInsertId(qint64 &id) const override
    {
        bool isNumber = false;
        id = (keyInResult ? key : query.lastInsertId()).toLongLong(&isNumber);
        return isNumber;
    }

private:
    const TNVXSQLBase &owner;
    QSqlQuery query;
    bool keyInResult;
    QVariant key;
};

} // namespace

std::unique_ptr<TNVXSQLInsert> TNVXSQLBase::PrepareInsert(const QString &sql) const
{
    return std::make_unique<TQtInsert>(*this, Prepare(sql), false);
}

std::unique_ptr<TNVXSQLInsert> TNVXSQLBase::PrepareInsertReadingKey(const QString &sql) const
{
    // Forward only: a batch of several statements has no scrollable cursor.
    return std::make_unique<TQtInsert>(*this, Prepare(sql, true), true);
}

// Values are bound by position, so the list must follow the order of the placeholders in the
// statement.
QSqlQuery TNVXSQLBase::PrepareBound(const QString &sql, const QVariantList &values) const
{
    QSqlQuery query = Prepare(sql);
    for (const QVariant &value : values) {
        query.addBindValue(value);
    }
    return query;
}

TNVXSQLResult TNVXSQLBase::Execute(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = PrepareBound(sql, values);
    return TNVXSQLResult::FromExec(query);
}

TNVXSQLResult TNVXSQLBase::SelectFirst(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = PrepareBound(sql, values);
    return TNVXSQLResult::FromSelect(query);
}

TNVXSQLResult TNVXSQLBase::ExecuteUpdate(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = PrepareBound(sql, values);
    return TNVXSQLResult::FromUpdate(query);
}

TNVXSQLResult TNVXSQLBase::SetForeignKeys(bool)
{
    return TNVXSQLResult::Failure(kBaseDoesNothing);
}

TNVXSQLResult TNVXSQLBase::SetTableConstraints(const QString &, bool)
{
    return TNVXSQLResult::Failure(kBaseDoesNothing);
}

TNVXSQLResult TNVXSQLBase::EnableTableConstraints(const QString &)
{
    return TNVXSQLResult::Failure(kBaseDoesNothing);
}

QString TNVXSQLBase::UpdateLockHint() const
{
    return QString();
}

TNVXSQLResult TNVXSQLBase::SetLockWait(int)
{
    return TNVXSQLResult::Success();
}

TNVXSQLResult TNVXSQLBase::FindTable(const QString &)
{
    return TNVXSQLResult::Failure(kBaseDoesNothing);
}

TNVXSQLResult TNVXSQLBase::BeginTransaction()
{
    // The transaction calls go straight to the driver and not through Prepare, so each needs its
    // own check of the refusal.
    if (!refusal.isEmpty()) {
        qWarning().noquote() << refusal + ": refused"
                             << "BeginTransaction";
        return TNVXSQLResult::Failure(refusal);
    }
    if (database->transaction()) {
        return TNVXSQLResult::Success();
    }
    return TNVXSQLResult::Failure("Failed to begin transaction: " + database->lastError().text());
}

TNVXSQLResult TNVXSQLBase::Commit()
{
    if (!refusal.isEmpty()) {
        qWarning().noquote() << refusal + ": refused"
                             << "Commit";
        return TNVXSQLResult::Failure(refusal);
    }
    if (database->commit()) {
        return TNVXSQLResult::Success();
    }
    return TNVXSQLResult::Failure("Failed to commit transaction: " + database->lastError().text());
}

TNVXSQLResult TNVXSQLBase::Rollback()
{
    if (!refusal.isEmpty()) {
        qWarning().noquote() << refusal + ": refused"
                             << "Rollback";
        return TNVXSQLResult::Failure(refusal);
    }
    if (database->rollback()) {
        return TNVXSQLResult::Success();
    }
    return TNVXSQLResult::Failure("Failed to rollback transaction: "
                                  + database->lastError().text());
}

// Ends a transaction according to the outcome of the work done in it: success commits, failure
// rolls back and returns the work's own error. When the rollback fails too, the text joins both,
// as in "Failed to rollback transaction: X - Failed to commit transaction: Y".
TNVXSQLResult TNVXSQLBase::EndTransaction(const TNVXSQLResult &work)
{
    TNVXSQLResult failed = work;
    if (work.IsOk()) {
        const TNVXSQLResult commit = Commit();
        if (commit.IsOk()) {
            return work;
        }
        // A refused commit (a deferred constraint, a busy file) leaves the
        // transaction open on SQLite; it must not outlive this call.
        failed = commit;
    }
    TNVXSQLResult rollback = Rollback();
    if (rollback.IsOk()) {
        return failed;
    }
    rollback.SetErrorText(rollback.ErrorText() + " - " + failed.ErrorText());
    return rollback;
}

int TNVXSQLBase::QuerySize(QSqlQuery &query)
{
    return query.size();
}

// Counts by jumping to the last row, whose zero-based position plus one is the size: a last row at
// 4 means 5 rows. The query must be able to move backwards, because the reader's place is restored
// afterwards. An inactive query or one that is no SELECT gives -1, an empty selection 0.
int TNVXSQLBase::CountRowsByWalking(QSqlQuery &query)
{
    if (!query.isActive() || !query.isSelect()) {
        return -1;
    }
    const int position = query.at();
    const int size = query.last() ? query.at() + 1 : 0;
    // seek cannot express the place after the last row, so it is reached by stepping past the end.
    // The place before the first row is negative, and seek returns there for a negative index.
    if (position == QSql::AfterLastRow) {
        query.last();
        query.next();
    } else {
        query.seek(position);
    }
    return size;
}

TNVXSQLResult TNVXSQLBase::FindValue(const QString &, const QString &, const QString &)
{
    return TNVXSQLResult::Failure(kBaseDoesNothing);
}

TNVXSQLResult TNVXSQLBase::CopyTable(const QString &sourceTable, const QString &newTable)
{
    return Execute("SELECT * INTO " + newTable + " FROM " + sourceTable + ";");
}

QString TNVXSQLBase::LimitClause(int, int) const
{
    return QString();
}

TNVXSQLResult TNVXSQLBase::RenameTable(const QString &oldName, const QString &newName)
{
    return Execute("ALTER TABLE " + oldName + " RENAME TO " + newName + ";");
}

TNVXSQLResult TNVXSQLBase::RenameColumn(const QString &table, const QString &oldName,
                                        const QString &newName)
{
    return Execute("ALTER TABLE " + table + " RENAME COLUMN " + oldName + " TO " + newName + ";");
}

QString TNVXSQLBase::ForeignKeyActionText(int action) const
{
    switch (action) {
    case TNVXSQLForeignKey::Restrict:
        return QStringLiteral("RESTRICT");
    case TNVXSQLForeignKey::SetNull:
        return QStringLiteral("SET NULL");
    case TNVXSQLForeignKey::SetDefault:
        return QStringLiteral("SET DEFAULT");
    case TNVXSQLForeignKey::Cascade:
        return QStringLiteral("CASCADE");
    default:
        return QString();
    }
}

// Writes the parts of CREATE TABLE that are common to the databases and leaves each column's words
// to columnText. A key of one column is announced through singleKey; a key of two, say A and B,
// becomes a PRIMARY KEY (A, B) clause after the columns, and then no column gets singleKey.
QString TNVXSQLBase::CreateTableText(
    const TNVXSQLTable &table,
    const std::function<QString(const TNVXSQLColumn &, bool singleKey)> &columnText) const
{
    QString sql = "CREATE TABLE " + table.Name() + " (";
    if (table.Columns().empty()) {
        return sql;
    }
    const QStringList &primaryKey = table.PrimaryKey();
    bool first = true;
    for (const TNVXSQLColumn &column : table.Columns()) {
        if (!column.IsValid()) {
            return "Invalid column: " + column.Name();
        }
        if (!first) {
            sql += ',';
        }
        first = false;
        sql += columnText(
            column, primaryKey.size() == 1
                        && primaryKey.first().compare(column.Name(), Qt::CaseInsensitive) == 0);
    }
    if (primaryKey.size() > 1) {
        sql += ", PRIMARY KEY (" + primaryKey.join(", ") + ") ";
    }
    for (const TNVXSQLForeignKey &key : table.ForeignKeys()) {
        if (!key.IsValid()) {
            return "Invalid foreign key: " + key.Column();
        }
        sql += ",FOREIGN KEY (" + key.Column() + ") REFERENCES " + key.ReferencedTable() + " ("
               + key.ReferencedColumn() + ") ";
        sql += "ON DELETE " + ForeignKeyActionText(key.OnDelete()) + " ";
        sql += "ON UPDATE " + ForeignKeyActionText(key.OnUpdate()) + " ";
    }
    return sql + ");";
}

// AddColumn ANDs the column's flags with this, so a cleared bit keeps its constraint out of ALTER
// TABLE; 0xFFFF lets the low sixteen bits through.
int TNVXSQLBase::AddColumnFlagMask() const
{
    return 0xFFFF;
}

// An empty list means the column carries its own UNIQUE. Statements returned here are run by
// CreateTable and AddColumn after the table or column exists.
QStringList TNVXSQLBase::UniqueIndexSql(const QString &, const TNVXSQLColumn &) const
{
    return QStringList();
}

QString TNVXSQLBase::SelectColumn(const QString &name, int) const
{
    return name;
}

QString TNVXSQLBase::OrderColumn(const QString &, const QString &name, int) const
{
    return name;
}

QString TNVXSQLBase::LikeCondition(const QString &column, const QString &pattern,
                                   bool negated) const
{
    return column + (negated ? " NOT LIKE '" : " LIKE '") + pattern + "'";
}

// In SQLite strftime('%s') counts seconds since the start of 1970, so putting that day before a
// time leaves the seconds since midnight: 01:02:03 gives 3723. The column must hold a time without
// a date.
QString TNVXSQLBase::SecondsOfDay(const QString &column) const
{
    return "CAST(strftime('%s', '1970-01-01 ' || " + column + ") AS INTEGER)";
}

QString TNVXSQLBase::DateTimeText(const QDateTime &time) const
{
    return time.toString(Qt::ISODate);
}

// Cuts a text to the bytes its column holds, counted as UTF-8, and logs the cut. It falls between
// whole characters: for a size of 5, two letters of two bytes each make 4, a third would make 6,
// so two letters are returned.
QString TNVXSQLBase::FitText(const QString &table, const TNVXSQLColumn &column, const QString &text,
                             const QString &record) const
{
    const int size = column.Size();
    // One UTF-16 unit needs at most three bytes of UTF-8, so a text of 3 units fits a size of 10
    // without being counted; 4 units might not.
    if (!KeepsTextSizes() || column.Type() != TNVXSQLColumn::BoundedText || size <= 0
        || text.size() * 3 <= size) {
        return text;
    }
    int bytes = 0;
    int end = 0;
    while (end < text.size()) {
        // A surrogate pair is two units but one character of four bytes, so both halves are kept
        // or dropped together.
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size()
                          && text.at(end + 1).isLowSurrogate();
        const uint code = pair ? QChar::surrogateToUcs4(text.at(end), text.at(end + 1))
                               : text.at(end).unicode();
        const int length = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (bytes + length > size) {
            break;
        }
        bytes += length;
        end += pair ? 2 : 1;
    }
    if (end == text.size()) {
        return text;
    }
    qWarning().noquote() << QStringLiteral("%1 %2: %3 cut from %4 to %5 characters to fit %6")
                                .arg(table, record, column.Name())
                                .arg(text.size())
                                .arg(end)
                                .arg(TypeName(column.Type(), size));
    return text.left(end);
}

// Tells why a text does not fit its column, or returns an empty string when there is nothing to
// object to. Characters are tested before bytes: with a limit of 10, eleven plain letters give the
// first message, while six two-byte letters pass that test and give the second where
// KeepsTextSizes() holds.
QString TNVXSQLBase::TextLimitError(const QString &field, const TNVXSQLColumn &column,
                                    const QString &text) const
{
    const int size = column.Size();
    if (column.Type() != TNVXSQLColumn::BoundedText || size <= 0 || text.size() <= size / 3) {
        return QString();
    }
    if (text.toUcs4().size() > size) {
        return QStringLiteral("%1 is longer than its limit of %2 characters").arg(field).arg(size);
    }
    if (KeepsTextSizes() && text.toUtf8().size() > size) {
        return QStringLiteral("%1 is longer than its limit of %2 bytes on the server, where a "
                              "letter outside ASCII takes two or more")
            .arg(field)
            .arg(size);
    }
    return QString();
}

// The subselect carries the limit because SQLite accepts LIMIT directly on DELETE only in builds
// made with that option. The key column should identify single rows, or a batch can delete more
// rows than its limit.
QString TNVXSQLBase::DeleteBatchSql(const QString &table, const QString &keyColumn,
                                    const QString &condition, int batch) const
{
    return "DELETE FROM " + table + " WHERE " + keyColumn + " IN (SELECT " + keyColumn + " FROM "
           + table + " WHERE " + condition + " LIMIT " + QString::number(batch) + ");";
}

// Repeats a limited DELETE until one run removes fewer rows than the batch size. With batches of
// 500 and 1200 matching rows the counts are 500, 500 and 200; with 1000 rows a third run has to
// find 0. Earlier batches are not undone here when a later one fails, and deleted then holds what
// they removed.
TNVXSQLResult TNVXSQLBase::DeleteInBatches(const QString &table, const QString &keyColumn,
                                           const QString &condition, const QVariantList &values,
                                           int batch, qint64 *deleted)
{
    if (deleted) {
        *deleted = 0;
    }
    // A batch size below 1 is raised to 1: with 0, no count could be smaller and the loop would
    // not end.
    const QString text = DeleteBatchSql(table, keyColumn, condition, qMax(1, batch));
    for (;;) {
        // Forward only: a trigger's statements give results of their own.
        QSqlQuery query = Prepare(text, true);
        for (const QVariant &value : values) {
            query.addBindValue(value);
        }
        const TNVXSQLResult batchDeleted = TNVXSQLResult::FromExec(query);
        if (!batchDeleted.IsOk()) {
            return batchDeleted;
        }
        // The statement's own count comes last: a trigger on the table (another program's
        // audit, say) runs inside the statement, and its counts come first.
        int count = query.numRowsAffected();
        while (query.nextResult()) {
            count = query.numRowsAffected();
        }
        // A count the driver does not know is no proof that the rows are gone.
        if (count < 0) {
            return TNVXSQLResult::Failure(
                QStringLiteral("The database did not say how many rows it deleted from ") + table);
        }
        if (deleted) {
            *deleted += count;
        }
        if (count < qMax(1, batch)) {
            return batchDeleted;
        }
    }
}

// The first failure stops the remaining statements and is returned; nothing already created is
// undone here.
TNVXSQLResult TNVXSQLBase::CreateTable(const TNVXSQLTable &table)
{
    TNVXSQLResult result = Execute(CreateTableSql(table));
    for (const TNVXSQLColumn &column : table.Columns()) {
        for (const QString &statement : UniqueIndexSql(table.Name(), column)) {
            if (result.IsOk()) {
                result = Execute(statement);
            }
        }
    }
    return result;
}

TNVXSQLResult TNVXSQLBase::DropTable(const QString &table)
{
    return Execute("DROP TABLE " + table + ";");
}

TNVXSQLResult TNVXSQLBase::DropColumn(const QString &table, const QString &column)
{
    return Execute("ALTER TABLE " + table + " DROP COLUMN " + column + ";");
}

// Adds the column, fills existing rows with the default, then makes the unique indexes; a failure
// stops the steps after it. The default goes into the SQL as written, so a text default must bring
// its own quotes.
TNVXSQLResult TNVXSQLBase::AddColumn(const QString &table, const TNVXSQLColumn &column,
                                     const TNVXSQLForeignKey &key)
{
    QString sql = "ALTER TABLE " + table + " ADD " + column.Name() + " "
                  + TypeName(column.Type(), column.Size()) + " ";
    // A unique index made afterwards stands in for the column's own UNIQUE.
    const QStringList indexes = UniqueIndexSql(table, column);
    // With index statements at hand the Unique bit is taken out, so NotNull and Unique together
    // leave NotNull; without them the inverted 0 keeps every bit.
    const int flags = column.Flags() & ~(indexes.isEmpty() ? 0 : int(TNVXSQLColumn::Unique));
    if (flags != 0) {
        sql += " " + ConstraintWords(flags & AddColumnFlagMask()).join(' ') + " ";
    }
    if (!column.DefaultValue().isEmpty()) {
        sql += "DEFAULT " + column.DefaultValue() + " ";
    }
    if (key.IsValid()) {
        sql += " REFERENCES " + key.ReferencedTable() + " (" + key.ReferencedColumn() + ") ";
        sql += "ON DELETE " + ForeignKeyActionText(key.OnDelete()) + " ";
        sql += "ON UPDATE " + ForeignKeyActionText(key.OnUpdate()) + " ";
    }
    sql += ";";

    TNVXSQLResult added = Execute(sql);
    if (added.IsOk() && !column.DefaultValue().isEmpty()) {
        // Rows that existed before the column get its default as well.
        added = Execute("UPDATE " + table + " SET " + column.Name() + " = " + column.DefaultValue()
                        + ";");
    }
    for (const QString &statement : indexes) {
        if (added.IsOk()) {
            added = Execute(statement);
        }
    }
    return added;
}

TNVXSQLResult TNVXSQLBase::TableExists(const QString &table) const
{
    const QStringList tables = database->tables(QSql::Tables);
    for (const QString &name : tables) {
        if (name.compare(table, Qt::CaseInsensitive) == 0) {
            return TNVXSQLResult::Success();
        }
    }
    return TNVXSQLResult::Failure("Table " + table + " not found");
}

QStringList TNVXSQLBase::TableColumnNames(const QString &table) const
{
    QStringList names;
    QSqlQuery query = Prepare("PRAGMA table_info(" + table + ");");
    if (!query.lastError().isValid() && query.exec()) {
        while (query.next()) {
            if (query.record().count() > 1) {
                names << query.value(1).toString();
            }
        }
    }
    return names;
}

QStringList TNVXSQLBase::ConstraintWords(int flags) const
{
    QStringList words;
    for (int bit : {TNVXSQLColumn::NotNull, TNVXSQLColumn::Unique, TNVXSQLColumn::AutoIncrement}) {
        if (flags & bit) {
            words << ConstraintText(bit);
        }
    }
    return words;
}

// Writes one record as an UPDATE when FindValue finds the key and as an INSERT when it does not;
// an error in the search ends the save before anything is written. Field names serve as column
// names and placeholders, as in Name=:Name, so they must consist of characters Qt accepts in a
// placeholder.
TNVXSQLResult TNVXSQLBase::Save(const QString &table, TFieldList fields, const QString &keyColumn,
                                const QString &keyValue, bool includeKey)
{
    if (table.isEmpty() || fields.isEmpty()) {
        return TNVXSQLResult();
    }
    // The key is never written as an ordinary field.
    RemoveField(fields, keyColumn);

    const TNVXSQLResult found = FindValue(table, keyColumn, keyValue);
    if (!found.NoError()) {
        return found;
    }

    QString keyPlaceholder;
    QString sql;
    if (found.Outcome()) {
        // The key's placeholder must not collide with a field's.
        keyPlaceholder = QStringLiteral(":kvkey");
        // A field called KVKEY makes the key's placeholder :kvkey_, and another underscore follows
        // for as long as a field still matches.
        const auto taken = [&](const QString &placeholder) {
            for (const auto &field : fields) {
                if (placeholder.compare(":" + field.first, Qt::CaseInsensitive) == 0) {
                    return true;
                }
            }
            return false;
        };
        while (taken(keyPlaceholder)) {
            keyPlaceholder += '_';
        }
        QStringList assignments;
        for (const auto &field : fields) {
            assignments << field.first + "=:" + field.first;
        }
        sql = "UPDATE " + table + " SET " + assignments.join(',') + " WHERE " + keyColumn + " = "
              + keyPlaceholder + ";";
    } else {
        if (includeKey) {
            fields.prepend(qMakePair(keyColumn, keyValue));
        }
        QStringList names;
        QStringList placeholders;
        for (const auto &field : fields) {
            names << field.first;
            placeholders << ":" + field.first;
        }
        sql = "INSERT INTO " + table + " (" + names.join(',') + ") VALUES ("
              + placeholders.join(',') + ");";
    }

    const auto bound = [](const QString &text) {
        // An empty text is stored as NULL.
        return text.isEmpty() ? QVariant(QVariant::String) : QVariant(text);
    };
    QSqlQuery query = Prepare(sql);
    for (const auto &field : fields) {
        query.bindValue(":" + field.first, bound(field.second));
    }
    // The placeholder is set only for an UPDATE; an INSERT binds its key with the fields, if at
    // all.
    if (!keyPlaceholder.isEmpty()) {
        query.bindValue(keyPlaceholder, keyValue);
    }
    return TNVXSQLResult::FromExec(query);
}

TNVXSQLResult TNVXSQLBase::SaveMap(const QString &table, const TRecordMap &map,
                                   const QString &keyColumn, const QString &keyValue,
                                   bool includeKey)
{
    return Save(table, MapToFieldList(map), keyColumn, keyValue, includeKey);
}

// Keys are lower case because MapValue and SetMapValue lower the names they are given; of two
// columns whose names differ only in case, the later one stays. NULL becomes an empty text, which
// Save turns back into NULL.
TNVXSQLBase::TRecordMap TNVXSQLBase::RecordToMap(const QSqlRecord &record)
{
    TRecordMap map;
    for (int i = 0; i < record.count(); ++i) {
        map.insert(record.fieldName(i).toLower(), record.value(i).toString());
    }
    return map;
}

TNVXSQLBase::TRecordMap TNVXSQLBase::QueryToMap(const QSqlQuery &query)
{
    return RecordToMap(query.record());
}

// The default is for names missing from the map; a stored empty value is returned as it is.
QString TNVXSQLBase::MapValue(const TRecordMap &map, const QString &name,
                              const QString &defaultValue)
{
    return map.value(name.toLower(), defaultValue);
}

void TNVXSQLBase::SetMapValue(TRecordMap &map, const QString &name, const QString &value)
{
    map.insert(name.toLower(), value);
}

QStringList TNVXSQLBase::MapKeys(const TRecordMap &map)
{
    return map.keys();
}

TNVXSQLBase::TFieldList TNVXSQLBase::RecordToFieldList(const QSqlRecord &record)
{
    TFieldList fields;
    for (int i = 0; i < record.count(); ++i) {
        fields.append(qMakePair(record.fieldName(i), record.value(i).toString()));
    }
    return fields;
}

TNVXSQLBase::TFieldList TNVXSQLBase::QueryToFieldList(const QSqlQuery &query)
{
    return RecordToFieldList(query.record());
}

// Relies on the keys being lower case, as RecordToMap and SetMapValue write them, since each value
// is fetched by its lowered key.
TNVXSQLBase::TFieldList TNVXSQLBase::MapToFieldList(const TRecordMap &map)
{
    TFieldList fields;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        fields.append(qMakePair(it.key(), map.value(it.key().toLower())));
    }
    return fields;
}

// Goes from the end to the front, because removeAt moves the later entries down; every match is
// removed, not just the first.
void TNVXSQLBase::RemoveField(TFieldList &fields, const QString &name)
{
    for (int i = fields.size() - 1; i >= 0; --i) {
        if (fields.at(i).first.compare(name, Qt::CaseInsensitive) == 0) {
            fields.removeAt(i);
        }
    }
}

// Finds the first field with exactly this name, unlike RemoveField, which ignores case, and
// appends an empty one when there is none. The reference points into the list, so it must be used
// before the list changes.
QString &TNVXSQLBase::FieldValue(TFieldList &fields, const QString &name)
{
    for (auto &field : fields) {
        if (field.first == name) {
            return field.second;
        }
    }
    fields.append(qMakePair(name, QString()));
    return fields.last().second;
}

#include "sql/TNVXSQLite.h"

#include "foundation/privatefiles.h"
#include "sql/TNVXSQLInsert.h"

#include <QDebug>
#include <QFileInfo>
#include <QSqlDriver>

#include <sqlite3.h>

#include <atomic>
#include <vector>

namespace {

std::atomic<int> busyTimeout{TNVXSQLite::BusyTimeoutMs};

// An insert on the connection's own SQLite handle, within whatever transaction it has open.
class TSQLiteInsert : public TNVXSQLInsert
{
public:
    TSQLiteInsert(const TNVXSQLBase &owner, sqlite3 *db, const QString &sql)
        : owner(owner), db(db), text(sql)
    {
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(db, utf8.constData(), utf8.size(), &statement, nullptr)
            != SQLITE_OK) {
            prepareError = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(statement);
            statement = nullptr;
        }
        texts.resize(statement ? std::size_t(sqlite3_bind_parameter_count(statement)) : 0);
    }
    ~TSQLiteInsert() override { sqlite3_finalize(statement); }

    // Null as NULL, as Qt's driver binds it: older rows and the companion server's hold NULL
    // for a value the kiosk did not send.
    void BindText(int index, const QString &value) override
    {
        if (!statement || index < 0 || std::size_t(index) >= texts.size()) {
            return;
        }
        if (value.isNull()) {
            sqlite3_bind_null(statement, index + 1);
            return;
        }
        // Kept until bound again, so SQLite need not copy it.
        texts[std::size_t(index)] = value.toUtf8();
        const QByteArray &bytes = texts[std::size_t(index)];
        sqlite3_bind_text(statement, index + 1, bytes.constData(), bytes.size(), SQLITE_STATIC);
    }
    void BindInteger(int index, qint64 value) override
    {
        if (statement) {
            sqlite3_bind_int64(statement, index + 1, value);
        }
    }
    void BindBytes(int index, const QByteArray &value) override
    {
        if (!statement || index < 0 || std::size_t(index) >= texts.size()) {
            return;
        }
        if (value.isNull()) {
            sqlite3_bind_null(statement, index + 1);
            return;
        }
        texts[std::size_t(index)] = value;
        const QByteArray &bytes = texts[std::size_t(index)];
        sqlite3_bind_blob(statement, index + 1, bytes.constData(), bytes.size(), SQLITE_STATIC);
    }
    TNVXSQLResult Exec() override
    {
        if (!owner.Refusal().isEmpty()) {
            qWarning().noquote() << owner.Refusal() + ": refused" << text;
            return TNVXSQLResult::Failure(owner.Refusal());
        }
        TNVXSQLResult result;
        if (!statement) {
            result.SetError(prepareError, text);
            return result;
        }
        const int status = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (status == SQLITE_DONE) {
            inserted = sqlite3_last_insert_rowid(db);
            result.SetOk(true);
        } else {
            inserted = -1;
            result.SetError(QString::fromUtf8(sqlite3_errmsg(db)), text);
        }
        return result;
    }
    bool LastInsertId(qint64 &id) const override
    {
        id = inserted;
        return inserted >= 0;
    }

private:
    const TNVXSQLBase &owner;
    sqlite3 *db;
    QString text;
    sqlite3_stmt *statement = nullptr;
    QString prepareError;
    std::vector<QByteArray> texts;
    qint64 inserted = -1;
};

} // namespace

TNVXSQLite::TNVXSQLite(const TNVXSQLSettings &settings)
{
    // Connected here rather than by the base constructor, so that this
    // dialect's ConfigureConnection is the one called. A connection that cannot be made stays
    // closed: opening it says why.
    static_cast<void>(Connect(settings));
}

std::unique_ptr<TNVXSQLInsert> TNVXSQLite::PrepareInsert(const QString &sql) const
{
    const QVariant handle
        = Database() && Database()->isOpen() ? Database()->driver()->handle() : QVariant();
    sqlite3 *db = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
                      ? *static_cast<sqlite3 *const *>(handle.data())
                      : nullptr;
    if (!db) {
        return TNVXSQLBase::PrepareInsert(sql);
    }
    return std::make_unique<TSQLiteInsert>(*this, db, sql);
}

void TNVXSQLite::ConfigureConnection(QSqlDatabase &db, const TNVXSQLSettings &settings,
                                     const QString &name)
{
    // A new database in a folder private to its user (the program's own) is made private as
    // well before SQLite makes it; SQLite gives its journals the database file's mode.
    const QString file = settings.DatabaseName();
    if (file != QLatin1String(":memory:") && !file.startsWith(QLatin1String("file:"))
        && !QFileInfo::exists(file) && Kestrova::IsPrivateFolder(QFileInfo(file).absolutePath()))
        static_cast<void>(Kestrova::CreatePrivateFile(file));
    // No "foreign_keys = ON" connect option: Qt's driver ignores it.
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(settings.DatabaseName());
    // The GUI's connection and the communication thread's share the file: a statement that
    // meets the other's lock waits for it rather than failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeout()));
}

void TNVXSQLite::SetBusyTimeout(int milliseconds)
{
    busyTimeout = milliseconds > 0 ? milliseconds : BusyTimeoutMs;
}

int TNVXSQLite::BusyTimeout()
{
    return busyTimeout;
}

TNVXSQLResult TNVXSQLite::SetForeignKeys(bool enable)
{
    return Execute(QStringLiteral("PRAGMA foreign_keys = ") + (enable ? "ON;" : "OFF;"));
}

TNVXSQLResult TNVXSQLite::BeginTransaction()
{
    return Execute(QStringLiteral("BEGIN EXCLUSIVE TRANSACTION;"));
}

TNVXSQLResult TNVXSQLite::Commit()
{
    return Execute(QStringLiteral("COMMIT TRANSACTION;"));
}

int TNVXSQLite::QuerySize(QSqlQuery &query)
{
    return CountRowsByWalking(query);
}

TNVXSQLResult TNVXSQLite::FindValue(const QString &table, const QString &keyColumn,
                                    const QString &keyValue)
{
    return SelectFirst("SELECT " + keyColumn + " FROM " + table + " WHERE " + keyColumn
                           + " = ? LIMIT 1;",
                       {keyValue});
}

TNVXSQLResult TNVXSQLite::CopyTable(const QString &sourceTable, const QString &newTable)
{
    return Execute("CREATE TABLE " + newTable + " AS SELECT * FROM " + sourceTable + ";");
}

TNVXSQLResult TNVXSQLite::FindTable(const QString &table)
{
    // Reading the catalogue reads the file's header and first page: a file that is no
    // database, a damaged one or one locked by another program fails here.
    return SelectFirst(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                      "name = ? COLLATE NOCASE;"),
                       {table});
}

QString TNVXSQLite::LimitClause(int limit, int offset) const
{
    QString text;
    if (limit >= 0) {
        text = " LIMIT " + QString::number(limit) + " ";
    } else if (offset >= 0) {
        // SQLite needs a limit before an offset; -1 means every row.
        text = QStringLiteral(" LIMIT -1 ");
    }
    if (offset >= 0) {
        text += " OFFSET " + QString::number(offset) + " ";
    }
    return text;
}

QString TNVXSQLite::CreateTableSql(const TNVXSQLTable &table) const
{
    return CreateTableText(table, [this](const TNVXSQLColumn &column, bool singleKey) {
        QString text = column.Name() + " " + TypeName(column.Type(), column.Size()) + " ";
        if (column.Flags() & TNVXSQLColumn::NotNull) {
            text += QStringLiteral("NOT NULL ");
        }
        if (column.Flags() & TNVXSQLColumn::Unique) {
            text += QStringLiteral("UNIQUE ");
        }
        if (!column.DefaultValue().isEmpty()) {
            text += " DEFAULT " + column.DefaultValue() + " ";
        }
        text += " " + column.Constraint() + " ";
        if (singleKey) {
            text += QStringLiteral("PRIMARY KEY ");
        }
        if (column.Flags() & TNVXSQLColumn::AutoIncrement) {
            text += QStringLiteral("AUTOINCREMENT ");
        }
        return text;
    });
}

QString TNVXSQLite::TypeName(int type, int size) const
{
    switch (type) {
    case TNVXSQLColumn::Integer:
    case TNVXSQLColumn::BigInteger:
        return QStringLiteral("INTEGER");
    case TNVXSQLColumn::Boolean:
        return QStringLiteral("BOOLEAN");
    case TNVXSQLColumn::Real:
        return QStringLiteral("REAL");
    case TNVXSQLColumn::Text:
        return QStringLiteral("TEXT");
    case TNVXSQLColumn::BoundedText:
        return size == 0 ? QStringLiteral("VARCHAR(MAX)")
                         : "VARCHAR(" + QString::number(static_cast<uint>(size)) + ")";
    case TNVXSQLColumn::Blob:
        return QStringLiteral("BLOB");
    case TNVXSQLColumn::Date:
        return QStringLiteral("DATE");
    case TNVXSQLColumn::Time:
        return QStringLiteral("TIME");
    case TNVXSQLColumn::DateTime:
        return QStringLiteral("DATETIME");
    default:
        return QStringLiteral("****UNKNOWN DATA TYPE****");
    }
}

QString TNVXSQLite::ConstraintText(int flag) const
{
    if (flag & TNVXSQLColumn::NotNull) {
        return QStringLiteral(" NOT NULL ");
    }
    if (flag & TNVXSQLColumn::Unique) {
        return QStringLiteral(" UNIQUE ");
    }
    if (flag & TNVXSQLColumn::AutoIncrement) {
        return QStringLiteral(" AUTOINCREMENT ");
    }
    return QString();
}

int TNVXSQLite::AddColumnFlagMask() const
{
    // SQLite cannot add a UNIQUE column to an existing table.
    return 0xFFFD;
}

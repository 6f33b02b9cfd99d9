#include "sql/TNVXSQLite.h"

TNVXSQLite::TNVXSQLite(const TNVXSQLSettings &settings)
{
    // Connected here rather than by the base constructor, so that this
    // dialect's ConfigureConnection is the one called.
    Connect(settings);
}

void TNVXSQLite::ConfigureConnection(QSqlDatabase &db, const TNVXSQLSettings &settings,
                                     const QString &name)
{
    // No "foreign_keys = ON" connect option: Qt's driver ignores it.
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(settings.DatabaseName());
    // The GUI's connection and the communication thread's share the file: a statement that
    // meets the other's lock waits for it rather than failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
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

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
        sql += column.Name() + " " + TypeName(column.Type(), column.Size()) + " ";
        if (column.Flags() & TNVXSQLColumn::NotNull) {
            sql += QStringLiteral("NOT NULL ");
        }
        if (column.Flags() & TNVXSQLColumn::Unique) {
            sql += QStringLiteral("UNIQUE ");
        }
        if (!column.DefaultValue().isEmpty()) {
            sql += " DEFAULT " + column.DefaultValue() + " ";
        }
        sql += " " + column.Constraint() + " ";
        if (primaryKey.size() == 1
            && primaryKey.first().compare(column.Name(), Qt::CaseInsensitive) == 0) {
            sql += QStringLiteral("PRIMARY KEY ");
        }
        if (column.Flags() & TNVXSQLColumn::AutoIncrement) {
            sql += QStringLiteral("AUTOINCREMENT ");
        }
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

#include "sql/TNVXSQLMS.h"

#include "sql/TNVXSQLInsert.h"

TNVXSQLMS::TNVXSQLMS(const TNVXSQLSettings &settings, const QString &driver) : driver(driver)
{
    // Connected here rather than by the base constructor, so that this
    // dialect's ConfigureConnection is the one called. A connection that cannot be made stays
    // closed: opening it says why.
    static_cast<void>(Connect(settings));
}

QString TNVXSQLMS::OdbcValue(const QString &value)
{
    if (!value.contains(';') && !value.contains('{') && !value.contains('}')) {
        return value;
    }
    QString escaped = value;
    escaped.replace('}', QStringLiteral("}}"));
    return '{' + escaped + '}';
}

QString TNVXSQLMS::ConnectionString(const TNVXSQLSettings &settings, const QString &driver)
{
    const QString port = settings.Port() != 0 ? ',' + QString::number(settings.Port()) : QString();
    // The driver name is always braced: registered names hold blanks and parentheses.
    QString name = driver;
    name.replace('}', QStringLiteral("}}"));
    QString text
        = QStringLiteral("DRIVER={%1};SERVER=%2;DATABASE=%3;")
              .arg(name, OdbcValue(settings.Address() + port), OdbcValue(settings.DatabaseName()));
    // Only when set: a driver before 18 knows no "strict", and the driver's own default holds
    // otherwise.
    if (!settings.Encrypt().isEmpty()) {
        text += "Encrypt=" + OdbcValue(settings.Encrypt()) + ';';
    }
    if (settings.TrustServerCertificate()) {
        text += QStringLiteral("TrustServerCertificate=yes;");
    }
    return text;
}

void TNVXSQLMS::ConfigureConnection(QSqlDatabase &db, const TNVXSQLSettings &settings,
                                    const QString &name)
{
    db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
    db.setDatabaseName(ConnectionString(settings, driver));
    // Qt's ODBC driver appends these to the connection string as UID and PWD unquoted.
    db.setUserName(OdbcValue(settings.UserName()));
    db.setPassword(OdbcValue(settings.Password()));
}

TNVXSQLResult TNVXSQLMS::SetForeignKeys(bool)
{
    return TNVXSQLResult::Failure(
        QStringLiteral("Constraints are switched table by table on SQL Server"));
}

TNVXSQLResult TNVXSQLMS::SetTableConstraints(const QString &table, bool check)
{
    // WITH CHECK: the rows written while the constraints were off are checked, so the server
    // trusts the constraints again (a constraint enabled without it stays untrusted).
    return Execute("ALTER TABLE " + table
                   + (check ? " WITH CHECK CHECK CONSTRAINT ALL;" : " NOCHECK CONSTRAINT ALL;"));
}

TNVXSQLResult TNVXSQLMS::EnableTableConstraints(const QString &table)
{
    return Execute("ALTER TABLE " + table + " CHECK CONSTRAINT ALL;");
}

QString TNVXSQLMS::UpdateLockHint() const
{
    return QStringLiteral(" WITH (UPDLOCK, HOLDLOCK)");
}

TNVXSQLResult TNVXSQLMS::SetLockWait(int milliseconds)
{
    lockWait = milliseconds;
    return IsOpen() ? ApplyLockWait() : TNVXSQLResult::Success();
}

TNVXSQLResult TNVXSQLMS::AfterOpen()
{
    // The server writes its messages in the login's language; a lock wait that ran out is told
    // apart by its English text where the driver keeps only the code of the message after it.
    const TNVXSQLResult language = Execute(QStringLiteral("SET LANGUAGE us_english;"));
    return language.IsOk() ? ApplyLockWait() : language;
}

TNVXSQLResult TNVXSQLMS::ApplyLockWait()
{
    return Execute("SET LOCK_TIMEOUT " + QString::number(lockWait) + ";");
}

QString TNVXSQLMS::DeleteBatchSql(const QString &table, const QString &, const QString &condition,
                                  int batch) const
{
    return "DELETE TOP (" + QString::number(batch) + ") FROM " + table + " WHERE " + condition
           + ";";
}

std::unique_ptr<TNVXSQLInsert> TNVXSQLMS::PrepareInsert(const QString &sql) const
{
    QString text = sql.trimmed();
    if (text.endsWith(';')) {
        text.chop(1);
    }
    return PrepareInsertReadingKey(text
                                   + "; SELECT CAST(SCOPE_IDENTITY() AS BIGINT) AS "
                                     "InsertedKey;");
}

int TNVXSQLMS::QuerySize(QSqlQuery &query)
{
    return CountRowsByWalking(query);
}

TNVXSQLResult TNVXSQLMS::FindTable(const QString &table)
{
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
    return Execute("sp_rename '" + oldName + "', '" + newName + "';");
}

TNVXSQLResult TNVXSQLMS::RenameColumn(const QString &table, const QString &oldName,
                                      const QString &newName)
{
    return Execute("sp_rename '" + table + "." + oldName + "','" + newName + "','COLUMN';");
}

QString TNVXSQLMS::CreateTableSql(const TNVXSQLTable &table) const
{
    // The identity and the key come before the default and the constraint here.
    return CreateTableText(table, [this, &table](const TNVXSQLColumn &column, bool singleKey) {
        QString text = column.Name() + " " + TypeName(column.Type(), column.Size()) + " ";
        if (column.Flags() & TNVXSQLColumn::NotNull) {
            text += QStringLiteral("NOT NULL ");
        }
        if ((column.Flags() & TNVXSQLColumn::Unique)
            && UniqueIndexSql(table.Name(), column).isEmpty()) {
            text += QStringLiteral("UNIQUE ");
        }
        if (column.Flags() & TNVXSQLColumn::AutoIncrement) {
            text += QStringLiteral("IDENTITY(1,1) ");
        }
        if (singleKey) {
            text += QStringLiteral("PRIMARY KEY ");
        }
        if (!column.DefaultValue().isEmpty()) {
            text += " DEFAULT " + column.DefaultValue() + " ";
        }
        text += " " + column.Constraint() + " ";
        return text;
    });
}

QStringList TNVXSQLMS::UniqueIndexSql(const QString &table, const TNVXSQLColumn &column) const
{
    if (!(column.Flags() & TNVXSQLColumn::Unique) || (column.Flags() & TNVXSQLColumn::NotNull)) {
        return QStringList();
    }
    return {"CREATE UNIQUE INDEX " + table + "_" + column.Name() + "_Unique ON " + table + " ("
            + column.Name() + ") WHERE " + column.Name() + " IS NOT NULL;"};
}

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
    return type == TNVXSQLColumn::Time || type == TNVXSQLColumn::DateTime ? table + "." + name
                                                                          : name;
}

QString TNVXSQLMS::SecondsOfDay(const QString &column) const
{
    return "DATEDIFF(SECOND, '00:00:00', " + column + ")";
}

QString TNVXSQLMS::LikeCondition(const QString &column, const QString &pattern, bool negated) const
{
    return TNVXSQLBase::LikeCondition("LOWER(" + column + ")", pattern.toLower(), negated);
}

QString TNVXSQLMS::DateTimeText(const QDateTime &time) const
{
    if (!time.isValid()) {
        return QString();
    }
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
        return size == 0 ? QStringLiteral("VARCHAR(MAX)")
                         : "VARCHAR(" + QString::number(static_cast<uint>(size)) + ")";
    case TNVXSQLColumn::Blob:
        return QStringLiteral("VARBINARY(MAX)");
    case TNVXSQLColumn::Date:
        return QStringLiteral("DATE");
    case TNVXSQLColumn::Time:
        return QStringLiteral("TIME");
    case TNVXSQLColumn::DateTime:
        return QStringLiteral("DATETIMEOFFSET");
    default:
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

QString TNVXSQLMS::ConstraintText(int flag) const
{
    if (flag & TNVXSQLColumn::NotNull) {
        return QStringLiteral(" NOT NULL ");
    }
    if (flag & TNVXSQLColumn::Unique) {
        return QStringLiteral(" UNIQUE ");
    }
    if (flag & TNVXSQLColumn::AutoIncrement) {
        return QStringLiteral(" IDENTITY ");
    }
    return QString();
}

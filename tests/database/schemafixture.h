#pragma once

// Shared by the table-class tests: a temporary SQLite file holding the six tables in their
// current form, with a way to seed it and to read it back through the sqlite3 program.

#include "tablefixture.h"

#include <QTemporaryDir>

#include <memory>

class TSchemaFile
{
public:
    TSchemaFile() : file(dir.filePath("kestrova.db")), sql(SqliteSettings(file)) {}

    // Opens the file and creates the tables; false when either fails.
    bool Create() { return sql.EnsureOpen().IsOk() && CreateCurrentSchema(sql); }

    // Runs statements that must succeed.
    bool Run(const QStringList &statements)
    {
        for (const QString &statement : statements) {
            const TNVXSQLResult result = sql.Execute(statement);
            if (!result.IsOk()) {
                qWarning("%s: %s", qPrintable(statement), qPrintable(result.ErrorText()));
                return false;
            }
        }
        return true;
    }

    // What the sqlite3 program reads for a query, rows on lines, fields split by "|".
    QString Read(const QString &query) const { return Sqlite3(file, query); }

    TNVXSQLite &Sql() { return sql; }

private:
    QTemporaryDir dir;
    QString file;
    TNVXSQLite sql;
};

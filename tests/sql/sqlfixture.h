#pragma once

// Shared by the SQL tests: settings for an SQLite file, and the sqlite3
// command-line program as an independent reader of that file.

#include "foundation/TNVXSQLSettings.h"

#include <QProcess>
#include <QString>

inline TNVXSQLSettings SqliteSettings(const QString &file, const QString &name = "Utility Default")
{
    TNVXSQLSettings settings;
    settings.SetType(TNVXSQLSettings::TypeSQLite);
    settings.SetConnectionName(name);
    settings.SetDatabaseName(file);
    return settings;
}

// The output of one sqlite3 command (SQL or dot-command) on the file, or a
// text starting "sqlite3 failed" with its error output.
inline QString Sqlite3(const QString &file, const QString &command)
{
    QProcess process;
    process.start("sqlite3", {"-batch", file, command});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        return "sqlite3 failed: " + QString::fromUtf8(process.readAllStandardError());
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

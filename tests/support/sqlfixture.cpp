/*
 * Builds SQLite settings for a test file and runs the sqlite3 program on such a file, waiting for
 * it to end.
 */
#include "tests/support/sqlfixture.h"

#include "tests/support/patience.h"

#include <QProcess>

TNVXSQLSettings SqliteSettings(const QString &file, const QString &name)
{
    TNVXSQLSettings settings;
    settings.SetType(TNVXSQLSettings::TypeSQLite);
    settings.SetConnectionName(name);
    settings.SetDatabaseName(file);
    return settings;
}

QString Sqlite3(const QString &file, const QString &command)
{
    QProcess process;
    process.start("sqlite3", {"-batch", file, command});
    // waitForFinished also returns false when sqlite3 could not be started, so that case ends in
    // the failure text as well.
    if (!process.waitForFinished(KestrovaTest::Patient(7500))
        || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return "sqlite3 failed: " + QString::fromUtf8(process.readAllStandardError());
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

#pragma once

// Shared by the tests of the users and log stores: a new database at the current version in
// a temporary folder, with the settings' clock, zone and unit fixed, and shortcuts to write
// set-up rows through the connection and to read results back with the sqlite3 program.

#include "tests/support/databasefixture.h"

#include "database/TKVDatabase.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

struct TStoreFixture
{
    // Rows dated after this are re-stamped by the log rows themselves.
    static QDateTime Now() { return QDateTime(QDate(2024, 1, 15), QTime(10, 30, 0), Qt::UTC); }

    // Now and the settings' zone may be moved for a test that needs another season.
    explicit TStoreFixture(const QDateTime &now = Now(), const QByteArray &zone = "UTC")
        : settings(std::make_shared<TTestSettings>(zone, now))
    {
        settings->SetUnitsOfMeasure(10);
        file = dir.path() + "/kvu.db";
        database = OpenDatabase(file, settings);
        initialised = database->Initialise(true).IsOk();
    }

    // Runs set-up statements through the database's own connection.
    bool Exec(const QStringList &statements)
    {
        for (const QString &statement : statements) {
            if (!database->SQL().Execute(statement).IsOk()) {
                qWarning("set-up failed: %s", qPrintable(statement));
                return false;
            }
        }
        return true;
    }
    // One query read by the sqlite3 program, rows on separate lines, columns joined by "|".
    QString Read(const QString &query) const { return Sqlite3(file, query); }

    QTemporaryDir dir;
    QString file;
    std::shared_ptr<TTestSettings> settings;
    std::unique_ptr<Kestrova::Database::TKVDatabase> database;
    bool initialised = false;
};

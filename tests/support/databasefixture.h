#pragma once

// Shared by the application database tests: a settings provider with an injected time zone
// and clock, SQLite connection settings, the sqlite3 program as an independent reader, and
// database files that cannot be read: damaged, or locked by another program.

#include "database/TKVDatabase.h"
#include "foundation/TKVSettingsBase.h"
#include "foundation/TNVXSQLSettings.h"
#include "tests/support/sqlfixture.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTimeZone>

#include <memory>

// The settings that the database code sees, with the time zone fixed by the test, and the
// program's clock fixed at "now" while the newest of them lives.
class TTestSettings : public Kestrova::TKVSettingsBase
{
public:
    TTestSettings(const QByteArray &zone = "Australia/Sydney",
                  const QDateTime &now
                  = QDateTime(QDate(2024, 1, 15), QTime(10, 30, 0), QTimeZone("Australia/Sydney")))
        : zone(zone)
    {
        SetClock([now] { return now; });
    }

    QString SetupPath() const override { return QString(); }
    TUnitsOfMeasure UnitsOfMeasure() const override { return units; }
    bool SetUnitsOfMeasure(TUnitsOfMeasure value) override
    {
        units = value;
        return true;
    }
    QStringList TimeZoneNames() const override { return {}; }
    void NoOperation(const QVariant &) override {}
    QTimeZone TimeZone() override { return zone; }
    TNVXSQLSettingsList DatabaseList() override { return TNVXSQLSettingsList(); }
    bool SetDatabaseList(const TNVXSQLSettingsList &) override { return true; }
    TNVXSQLSettings Database() override { return TNVXSQLSettings(); }
    bool SetDatabase(const TNVXSQLSettings &) override { return true; }
    QString StyleSheet() const override { return QString(); }

private:
    QTimeZone zone;
    TUnitsOfMeasure units;
};

inline std::unique_ptr<Kestrova::Database::TKVDatabase>
OpenDatabase(const QString &file, std::shared_ptr<TTestSettings> settings = nullptr)
{
    if (!settings) {
        settings = std::make_shared<TTestSettings>();
    }
    return std::make_unique<Kestrova::Database::TKVDatabase>(settings, SqliteSettings(file));
}

// The schema of the file as sqlite3 reports it: every table but sqlite_sequence with its
// columns (PRAGMA table_info), its indexes with their columns (index_list, index_info; the
// names of automatic indexes left out, as SQLite chooses them) and its foreign keys
// (foreign_key_list), one line each, sorted by table. The program's own indexes ("KV_"), which
// it adds to a database it opens, are no part of the schema and left out.
inline QString SchemaOf(const QString &file)
{
    const QString tables = "FROM sqlite_master m WHERE m.type = 'table' AND m.name <> "
                           "'sqlite_sequence'";
    return Sqlite3(file, "SELECT 'column', m.name, c.cid, c.name, c.type, c.\"notnull\", "
                         "c.dflt_value, c.pk FROM sqlite_master m, pragma_table_info(m.name) c "
                         "WHERE m.type = 'table' AND m.name <> 'sqlite_sequence' "
                         "ORDER BY m.name, c.cid;"
                         "SELECT 'index', m.name, CASE i.origin WHEN 'c' THEN i.name ELSE '' END, "
                         "i.\"unique\", i.origin, (SELECT group_concat(x.name, ',') FROM "
                         "pragma_index_info(i.name) x) "
                         "FROM sqlite_master m, pragma_index_list(m.name) i WHERE m.type = 'table' "
                         "AND m.name <> 'sqlite_sequence' AND i.name NOT LIKE 'KV\\_%' ESCAPE '\\' "
                         "ORDER BY 1, 2, 6, 3;"
                         "SELECT 'key', m.name, f.\"from\", f.\"table\", f.\"to\", f.on_delete, "
                         "f.on_update FROM sqlite_master m, pragma_foreign_key_list(m.name) f "
                         "WHERE m.type = 'table' AND m.name <> 'sqlite_sequence' "
                         "ORDER BY m.name, f.\"from\";"
                         "SELECT 'tables', count(*) "
                             + tables + ";");
}

// Ways in which a file can hold a database that the program cannot read.
enum class TDamage {
    Garbage,    // 8 KiB that are no database
    CutInHalf,  // the database cut to half its size
    NoInfoRow,  // the Info row deleted
    TextVersion // dbVersion holds a text
};

// Damages the database in the file; false when that could not be done.
inline bool Damage(const QString &file, TDamage damage)
{
    switch (damage) {
    case TDamage::Garbage: {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return false;
        }
        QByteArray bytes(8 * 1024, '\0');
        QRandomGenerator random(1);
        for (char &byte : bytes) {
            byte = char(random.bounded(256));
        }
        return out.write(bytes) == bytes.size();
    }
    case TDamage::CutInHalf: {
        QFile cut(file);
        return cut.size() > 0 && cut.resize(cut.size() / 2);
    }
    case TDamage::NoInfoRow:
        return Sqlite3(file, "DELETE FROM Info;").isEmpty();
    case TDamage::TextVersion:
        return Sqlite3(file, "UPDATE Info SET dbVersion = 'fifteen';").isEmpty();
    }
    return false;
}

// Another program's exclusive lock on a database file, held from construction until Release:
// every other connection's read waits for it, up to its busy time-out.
class TExclusiveLock
{
public:
    explicit TExclusiveLock(const QString &file) : name("exclusive lock on " + file)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        held = db.open() && !db.exec(QStringLiteral("BEGIN EXCLUSIVE;")).lastError().isValid();
    }
    ~TExclusiveLock()
    {
        Release();
        QSqlDatabase::removeDatabase(name);
    }
    TExclusiveLock(const TExclusiveLock &) = delete;
    TExclusiveLock &operator=(const TExclusiveLock &) = delete;

    bool IsHeld() const { return held; }
    void Release()
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (held) {
            db.exec(QStringLiteral("ROLLBACK;"));
        }
        db.close();
        held = false;
    }

private:
    QString name;
    bool held = false;
};

#include "database/schemaupgrade.h"

#include "database/TKVDatabase.h"
#include "database/TLocationConfigTable.h"
#include "database/schematables.h"
#include "database/tabledefinitions.h"
#include "sql/TNVXSQLBase.h"
#include "sql/TNVXSQLTransaction.h"

#include <QDebug>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

#include <vector>

namespace Kestrova::Database {

namespace {

// The actions of one change, each run only while everything before it succeeded; the first
// failure is kept and skips the rest.
class TActions
{
public:
    template <typename Action>
    TActions &Then(Action action)
    {
        if (result.IsOk()) {
            result = action();
        }
        return *this;
    }
    const TNVXSQLResult &Result() const { return result; }

private:
    TNVXSQLResult result = TNVXSQLResult::Success();
};

TNVXSQLResult CreateTable(TNVXSQLBase &sql, const TNVXSQLTable &table)
{
    return sql.CreateTable(table);
}

// One change in a transaction of its own: committed whole or rolled back whole.
template <typename Work>
TNVXSQLResult InTransaction(TNVXSQLBase &sql, Work work)
{
    TNVXSQLTransaction transaction(sql);
    if (!transaction.IsOpen()) {
        return transaction.BeginResult();
    }
    return transaction.End(work());
}

// Where the server waits for other connections' locks longer while the schema is checked: a
// second copy starting while the first upgrades waits for that step to end rather than fail.
constexpr int kSchemaLockWaitMs = 120000;

// Sets the connection's lock wait for the schema routine and puts the one before back.
class TLockWaitScope
{
public:
    TLockWaitScope(TNVXSQLBase &sql, int milliseconds)
        : sql(sql), before(sql.LockWait()), changed(before >= 0 && before != milliseconds)
    {
        if (changed) {
            // A wait that cannot be set leaves the shorter one: a wait that fails says so.
            static_cast<void>(sql.SetLockWait(milliseconds));
        }
    }
    ~TLockWaitScope()
    {
        if (changed) {
            static_cast<void>(sql.SetLockWait(before));
        }
    }
    TLockWaitScope(const TLockWaitScope &) = delete;
    TLockWaitScope &operator=(const TLockWaitScope &) = delete;

private:
    TNVXSQLBase &sql;
    int before;
    bool changed;
};

// The computer's offset from UTC now, in seconds east, daylight saving included.
int LocalOffsetSeconds(TKVSettingsBase &settings)
{
    const QTimeZone zone = settings.TimeZone();
    const QDateTime now = settings.LocalNow();
    return zone.isValid() ? zone.offsetFromUtc(now) : now.offsetFromUtc();
}

// Marks the first named location, by name, as the default unless a named one already is.
// Only the columns that exist at version 13 are named: the current location definition also
// names a column that a later step adds.
TNVXSQLResult MarkDefaultLocation(TNVXSQLBase &sql)
{
    const TNVXSQLResult marked = sql.SelectFirst(QStringLiteral(
        "SELECT LocationID FROM Location WHERE DefaultConfig = 1 AND name IS NOT NULL "
        "AND name <> '';"));
    if (marked.IsOk() || !marked.NoError()) {
        return marked.IsOk() ? TNVXSQLResult::Success() : marked;
    }

    QSqlQuery query = sql.Prepare(QStringLiteral("SELECT LocationID, name FROM Location "
                                                 "ORDER BY name;"));
    const TNVXSQLResult listed = TNVXSQLResult::FromExec(query);
    if (!listed.IsOk()) {
        return listed;
    }
    while (query.next()) {
        if (!query.value(1).toString().isEmpty()) {
            return sql.Execute(QStringLiteral("UPDATE Location SET DefaultConfig = 1 "
                                              "WHERE LocationID = ?;"),
                               {query.value(0)});
        }
    }
    // No named location: the one the routine adds at the end is the default.
    return TNVXSQLResult::Success();
}

TNVXSQLResult StepActions(TKVDatabase &database, int version)
{
    TNVXSQLBase &sql = database.SQL();
    const auto &devices = DevicesTable().Columns();
    const auto &deviceConfigs = DeviceConfigsTable().Columns();
    const auto &location = LocationTable();
    const auto &emailConfig = EmailConfigTable().Columns();
    const QString deviceConfigsName = DeviceConfigsTable().Name();
    const QString deviceLocationsName = DeviceConfigsBaseTable().Name();

    TActions actions;
    switch (version) {
    case 2:
        actions.Then([&] { return sql.RenameTable(deviceLocationsName, deviceConfigsName); })
            .Then([&] { return sql.AddColumn(deviceConfigsName, deviceConfigs.at(2)); });
        break;
    case 3:
        actions.Then([&] { return sql.RenameTable(deviceConfigsName, deviceLocationsName); });
        break;
    case 4:
        actions.Then([&] { return sql.RenameTable(deviceLocationsName, deviceConfigsName); })
            .Then([&] { return sql.AddColumn(deviceConfigsName, deviceConfigs.at(3)); })
            .Then([&] { return sql.AddColumn("EmailConfig", emailConfig.at(6)); });
        break;
    case 5:
        actions.Then([&] { return sql.AddColumn("Info", InfoSoftwareMinimumColumn()); });
        break;
    case 6:
        actions.Then([&] { return sql.AddColumn("Info", InfoServerStateColumn()); });
        break;
    case 7:
        actions
            .Then([&] {
                return sql.AddColumn(location.Name(), location.Columns().at(2),
                                     location.ForeignKeys().at(0));
            })
            .Then([&] {
                // The e-mail configurations move as older programs left them, whose keys may
                // have been off; the key is checked again after the upgrade
                // (CheckUntrustedConstraints). SQLite's keys are off for the whole upgrade.
                return database.Settings().Type() == TNVXSQLSettings::TypeMSSqlServer
                           ? sql.SetTableConstraints(location.Name(), false)
                           : TNVXSQLResult::Success();
            })
            .Then([&] {
                return sql.Execute(QStringLiteral(
                    "  UPDATE Location   SET EmailConfigID =       (SELECT "
                    "LocationConfigs.EmailConfigID       FROM LocationConfigs       WHERE "
                    "LocationConfigs.LocationID = Location.LocationID);"));
            })
            .Then([&] { return sql.DropTable(LocationConfigsTable().Name()); })
            .Then([&] {
                const int offset = LocalOffsetSeconds(*database.SettingsProvider());
                return sql.AddColumn("DeviceLogs", DeviceLogsOffsetColumn(offset));
            })
            .Then([&] { return sql.AddColumn(location.Name(), location.Columns().at(3)); });
        break;
    case 8:
        // SQL Server stores date-times with their offset; SQLite keeps its text.
        if (database.Settings().Type() == TNVXSQLSettings::TypeMSSqlServer) {
            for (const char *statement :
                 {"ALTER TABLE Info ALTER COLUMN heartbeat DATETIMEOFFSET;",
                  "ALTER TABLE EventLog ALTER COLUMN timeStamp DATETIMEOFFSET;",
                  "ALTER TABLE Devices ALTER COLUMN lastUpdated DATETIMEOFFSET;"}) {
                actions.Then([&] { return sql.Execute(QString::fromLatin1(statement)); });
            }
        }
        break;
    case 9:
        actions.Then([&] { return sql.AddColumn("Devices", devices.at(5)); }).Then([&] {
            return sql.AddColumn(deviceConfigsName, deviceConfigs.at(4));
        });
        break;
    case 10:
        actions.Then([&] { return sql.DropTable(StatusTable().Name()); }).Then([&] {
            return sql.DropTable(DiagnosticsTable().Name());
        });
        for (int column : {6, 7, 8}) {
            actions.Then([&] { return sql.AddColumn("Devices", devices.at(column)); });
        }
        break;
    case 11:
        for (const QString &statement : IndexStatements()) {
            actions.Then([&] { return sql.Execute(statement); });
        }
        break;
    case 12:
        actions.Then([&] { return CreateTable(sql, NotificationConfigTable()); }).Then([&] {
            return sql.AddColumn(location.Name(), location.Columns().at(4),
                                 location.ForeignKeys().at(1));
        });
        break;
    case 13:
        // Marking the default in the same transaction lets a failed mark be repeated with
        // the step.
        actions.Then([&] { return sql.AddColumn(location.Name(), location.Columns().at(5)); })
            .Then([&] { return MarkDefaultLocation(sql); });
        break;
    case 14:
        actions.Then([&] { return sql.AddColumn("Devices", devices.at(9)); });
        break;
    case 15:
        actions.Then([&] { return CreateTable(sql, UsersTable()); })
            .Then([&] { return CreateTable(sql, UserListsTable()); })
            .Then([&] { return CreateTable(sql, UserListMapTable()); })
            .Then([&] {
                return sql.AddColumn(location.Name(), location.Columns().at(6),
                                     location.ForeignKeys().at(2));
            })
            .Then([&] { return sql.AddColumn("Devices", devices.at(10)); });
        break;
    default:
        return TNVXSQLResult::Failure("No upgrade step to version " + QString::number(version));
    }
    return actions.Result();
}

// The names of the server's constraints of a type ("UNIQUE", "PRIMARY KEY", "FOREIGN KEY") on a
// table that cover the column, from its catalogue.
TNVXSQLResult ServerConstraints(TNVXSQLBase &sql, const QString &table, const QString &type,
                                const QString &column, QStringList &names)
{
    QSqlQuery query = sql.Prepare(QStringLiteral(
        "SELECT tc.CONSTRAINT_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS tc JOIN "
        "INFORMATION_SCHEMA.KEY_COLUMN_USAGE ku ON ku.CONSTRAINT_NAME = tc.CONSTRAINT_NAME AND "
        "ku.TABLE_NAME = tc.TABLE_NAME WHERE tc.TABLE_NAME = ? AND tc.CONSTRAINT_TYPE = ? AND "
        "ku.COLUMN_NAME = ?;"));
    query.addBindValue(table);
    query.addBindValue(type);
    query.addBindValue(column);
    const TNVXSQLResult listed = TNVXSQLResult::FromExec(query);
    names.clear();
    while (listed.IsOk() && query.next()) {
        names << query.value(0).toString();
    }
    return listed;
}

TNVXSQLResult DropServerConstraint(TNVXSQLBase &sql, const QString &table, QString name)
{
    // The name comes from the catalogue; bracketed, it stays one name whatever it holds.
    name.replace(QLatin1Char(']'), QStringLiteral("]]"));
    return sql.Execute("ALTER TABLE " + table + " DROP CONSTRAINT [" + name + "];");
}

// SQL Server takes NULLs as equal under UNIQUE and makes every primary-key column NOT NULL. A
// name that may be left empty is therefore kept unique by an index over the names that are
// given, and DeviceConfigs is keyed by DevicesID alone (unique already), so that a kiosk with
// Location "None" (NULL) can be stored. Databases made before hold the column's UNIQUE and a key
// over LocationID, which this takes away; a database without them is left as it is.
TNVXSQLResult RepairServerKeys(TNVXSQLBase &sql)
{
    return InTransaction(sql, [&] {
        TActions actions;
        QStringList names;
        const std::pair<const TNVXSQLTable *, int> uniqueNames[]
            = {{&DeviceConfigsTable(), 2}, {&NotificationConfigTable(), 1}};
        for (const auto &unique : uniqueNames) {
            // A plain variable: C++17 lets no lambda capture a structured binding.
            const TNVXSQLTable *const table = unique.first;
            const TNVXSQLColumn &column
                = table->Columns().at(static_cast<std::size_t>(unique.second));
            actions.Then([&] {
                return ServerConstraints(sql, table->Name(), QStringLiteral("UNIQUE"),
                                         column.Name(), names);
            });
            if (actions.Result().IsOk() && !names.isEmpty()) {
                for (const QString &name : names) {
                    actions.Then([&] { return DropServerConstraint(sql, table->Name(), name); });
                }
                for (const QString &statement : sql.UniqueIndexSql(table->Name(), column)) {
                    actions.Then([&] { return sql.Execute(statement); });
                }
            }
        }

        const TNVXSQLTable &configs = DeviceConfigsTable();
        const TNVXSQLColumn &location = configs.Columns().at(1);
        const TNVXSQLForeignKey &locationKey = configs.ForeignKeys().at(1);
        QStringList references;
        actions
            .Then([&] {
                return ServerConstraints(sql, configs.Name(), QStringLiteral("PRIMARY KEY"),
                                         location.Name(), names);
            })
            .Then([&] {
                return ServerConstraints(sql, configs.Name(), QStringLiteral("FOREIGN KEY"),
                                         location.Name(), references);
            });
        if (!actions.Result().IsOk() || names.isEmpty()) {
            return actions.Result();
        }
        // The column's reference and key go while it becomes nullable, and the reference
        // comes back as it was made.
        for (const QString &name : references + names) {
            actions.Then([&] { return DropServerConstraint(sql, configs.Name(), name); });
        }
        actions
            .Then([&] {
                return sql.Execute("ALTER TABLE " + configs.Name() + " ALTER COLUMN "
                                   + location.Name() + " "
                                   + sql.TypeName(location.Type(), location.Size()) + " NULL;");
            })
            .Then([&] {
                return sql.Execute("ALTER TABLE " + configs.Name() + " ADD PRIMARY KEY ("
                                   + configs.Columns().at(0).Name() + ");");
            });
        if (!references.isEmpty()) {
            actions.Then([&] {
                return sql.Execute(
                    "ALTER TABLE " + configs.Name() + " ADD FOREIGN KEY (" + location.Name()
                    + ") REFERENCES " + locationKey.ReferencedTable() + " ("
                    + locationKey.ReferencedColumn() + ") ON DELETE "
                    + sql.ForeignKeyActionText(locationKey.OnDelete()) + " ON UPDATE "
                    + sql.ForeignKeyActionText(locationKey.OnUpdate()) + ";");
            });
        }
        return actions.Result();
    });
}

// Columns that earlier programs made narrower than the current definition, which the server
// holds to their size: widened in place (a longer VARCHAR reads every value as it was). A
// column already as wide, or wider, is left alone.
TNVXSQLResult WidenServerColumns(TNVXSQLBase &sql)
{
    const TNVXSQLTable &table = NotificationConfigTable();
    const TNVXSQLColumn &column = table.Columns().at(6);
    const TNVXSQLResult width = sql.SelectFirst(
        QStringLiteral("SELECT CHARACTER_MAXIMUM_LENGTH FROM INFORMATION_SCHEMA.COLUMNS WHERE "
                       "TABLE_NAME = ? AND COLUMN_NAME = ?;"),
        {table.Name(), column.Name()});
    if (!width.IsOk()) {
        return width.NoError() ? TNVXSQLResult::Success() : width;
    }
    // -1 stands for MAX.
    const int length = width.value(0).toInt();
    if (length < 0 || length >= column.Size()) {
        return TNVXSQLResult::Success();
    }
    // NOT NULL said again: ALTER COLUMN would make the column nullable otherwise. Its default
    // stays, as the length of a column with a default may change.
    return InTransaction(sql, [&] {
        return sql.Execute("ALTER TABLE " + table.Name() + " ALTER COLUMN " + column.Name() + " "
                           + sql.TypeName(column.Type(), column.Size()) + " NOT NULL;");
    });
}

// A database without any location gets a default one in the computer's time zone. The
// locations are looked for under a lock held to the end of the transaction (none on SQLite,
// whose transaction is an exclusive one): a second copy starting at the same moment waits for
// the first one's location instead of adding a second.
TNVXSQLResult EnsureLocation(TKVDatabase &database)
{
    TNVXSQLBase &sql = database.SQL();
    TLocationConfigTable &locations = database.LocationConfigTable();
    return InTransaction(sql, [&] {
        const TNVXSQLResult locked
            = sql.SelectFirst("SELECT " + locations.KeyColumnName() + " FROM "
                              + locations.Table().Name() + sql.UpdateLockHint());
        if (!locked.NoError()) {
            return locked;
        }
        if (!locations.GetAll().isEmpty()) {
            return TNVXSQLResult::Success();
        }
        TLocationConfig location;
        location.SetName(QStringLiteral("Default Location"));
        location.SetTimeZone(database.SettingsProvider()->TimeZone());
        location.SetDefaultConfig(true);
        return locations.SaveInTransaction(location);
    });
}

// The program's own tables whose keys refer to other tables, as the current version has them.
const std::vector<const TNVXSQLTable *> &ReferringTables()
{
    static const std::vector<const TNVXSQLTable *> tables{
        &DeviceLogsBaseTable(), &DeviceImagesTable(), &DeviceConfigsTable(), &LocationTable(),
        &UserListMapTable()};
    return tables;
}

// How many rows of the table refer, by a key of its definition, to a row that is not there; -1
// when they could not be read.
qint64 RowsBreakingKeys(TNVXSQLBase &sql, const TNVXSQLTable &table)
{
    QSet<QString> rows;
    for (const TNVXSQLForeignKey &key : table.ForeignKeys()) {
        QSqlQuery query = sql.Prepare(
            "SELECT " + table.PrimaryKey().join(QStringLiteral(", ")) + " FROM " + table.Name()
            + " WHERE " + key.Column() + " IS NOT NULL AND " + key.Column() + " NOT IN (SELECT "
            + key.ReferencedColumn() + " FROM " + key.ReferencedTable() + ");");
        if (!TNVXSQLResult::FromExec(query).IsOk()) {
            return -1;
        }
        while (query.next()) {
            QStringList row;
            for (int i = 0; i < query.record().count(); ++i) {
                row << query.value(i).toString();
            }
            rows.insert(row.join(QLatin1Char('\n')));
        }
    }
    return rows.size();
}

// On SQL Server, the keys of the program's own tables that the server no longer trusts, as an
// older program (or the step to 7) left them switched off or unchecked, are checked again
// against the stored rows, and trusted once every row keeps them. Rows older than this program
// that break them are left as they are, each table named with their count in the notices and
// the log, and the keys then check the rows written from now on. No other table is touched.
void CheckUntrustedConstraints(TNVXSQLBase &sql, QStringList &notices)
{
    QSqlQuery query = sql.Prepare(QStringLiteral("SELECT OBJECT_NAME(parent_object_id) FROM "
                                                 "sys.foreign_keys WHERE is_not_trusted = 1;"));
    const TNVXSQLResult listed = TNVXSQLResult::FromExec(query);
    if (!listed.IsOk()) {
        qWarning().noquote() << "Could not read which of the server's constraints are unchecked:"
                             << listed.ErrorText();
        return;
    }
    QStringList untrusted;
    while (query.next()) {
        untrusted << query.value(0).toString();
    }
    for (const TNVXSQLTable *table : ReferringTables()) {
        const QString name = table->Name();
        if (!untrusted.contains(name, Qt::CaseInsensitive)) {
            continue;
        }
        const TNVXSQLResult checked = sql.SetTableConstraints(name, true);
        if (checked.IsOk()) {
            continue;
        }
        const qint64 breaking = RowsBreakingKeys(sql, *table);
        if (breaking <= 0) {
            qWarning().noquote() << "Could not check the constraints of" << name
                                 << "again:" << checked.ErrorText();
            continue;
        }
        const TNVXSQLResult enabled = sql.EnableTableConstraints(name);
        const QString notice
            = QStringLiteral("%1 holds %2 written before this version of the program that %3 "
                             "to rows no longer there; %4 kept as %5, and its constraints %6")
                  .arg(name,
                       breaking == 1 ? QStringLiteral("a row")
                                     : QString::number(breaking) + QStringLiteral(" rows"),
                       breaking == 1 ? QStringLiteral("refers") : QStringLiteral("refer"),
                       breaking == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
                       breaking == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
                       enabled.IsOk() ? QStringLiteral("check the rows written from now on")
                                      : QStringLiteral("stay off: ") + enabled.ErrorText());
        notices << notice;
        qWarning().noquote() << "Database upgrade:" << notice;
    }
}

} // namespace

TNVXSQLResult SetDatabaseVersion(TNVXSQLBase &sql, int version)
{
    return sql.Execute("UPDATE Info SET dbVersion='" + QString::number(version) + "';");
}

TNVXSQLResult CreateFirstSchema(TKVDatabase &database)
{
    TNVXSQLBase &sql = database.SQL();
    return InTransaction(sql, [&] {
        TActions actions;
        for (const TNVXSQLTable *table :
             {&DevicesBaseTable(), &StatusTable(), &DiagnosticsTable(), &EventLogTable(),
              &DeviceLogsBaseTable(), &DeviceImagesTable(), &InfoBaseTable(), &LocationBaseTable(),
              &DeviceConfigsBaseTable(), &EmailConfigBaseTable(), &LocationConfigsTable()}) {
            actions.Then([&] { return CreateTable(sql, *table); });
        }
        actions.Then([&] {
            const QString now = sql.DateTimeText(database.SettingsProvider()->LocalNow());
            return sql.Execute("INSERT INTO Info (dbVersion, heartbeat)VALUES (1, '" + now + "')");
        });
        return actions.Result();
    });
}

TNVXSQLResult UpgradeSchemaStep(TKVDatabase &database, int version)
{
    TNVXSQLBase &sql = database.SQL();
    return InTransaction(sql, [&] {
        // Read again under a lock held to the step's end: a version read that failed, or another
        // copy that upgraded meanwhile, must not make a step run on a database already past it
        // (the step to 3 would rename DeviceConfigs back and set the version to 3). SQLite's
        // transaction is an exclusive one already; on the server a second copy's read waits
        // here until this step is committed, and then finds it done.
        const TNVXSQLResult read
            = sql.SelectFirst("SELECT dbVersion FROM Info" + sql.UpdateLockHint());
        if (!read.NoError()) {
            return read;
        }
        if (read.Outcome() && read.value(0).toInt() >= version) {
            return TNVXSQLResult::Success();
        }
        TActions actions;
        actions.Then([&] { return StepActions(database, version); }).Then([&] {
            return SetDatabaseVersion(sql, version);
        });
        return actions.Result();
    });
}

TNVXSQLResult CreateOrUpgradeSchema(TKVDatabase &database)
{
    TNVXSQLBase &sql = database.SQL();
    // A database that cannot be read is no empty one: making a schema in it would fail half
    // way at best.
    const TDatabaseInfo info = database.ReadInfo();
    if (info.IsUnreadable()) {
        return TNVXSQLResult::Failure(info.error);
    }
    const bool server = database.Settings().Type() == TNVXSQLSettings::TypeMSSqlServer;
    const TLockWaitScope wait(sql, kSchemaLockWaitMs);
    // SQLite: tables are created and changed in an order their references do not allow for. A
    // pragma fails only with its connection, which the steps then report. The server checks
    // each change as it comes, and no step needs its keys off but the step to 7's move.
    if (!server) {
        static_cast<void>(sql.SetForeignKeys(false));
    }

    QStringList notices;
    TNVXSQLResult r = info.HasNoSchema() ? CreateFirstSchema(database) : TNVXSQLResult::Success();
    if (!r.IsOk() && info.HasNoSchema() && database.ReadInfo().IsReadable()) {
        // Another copy starting at the same moment made the schema first (here the first table
        // waited for it, and could then not be made again): it is the one to upgrade.
        qWarning().noquote() << "Another copy made the database's tables meanwhile:"
                             << r.ErrorText();
        r = TNVXSQLResult::Success();
    }
    bool upgraded = false;
    for (int target = 2; target <= TKVDatabase::CurrentVersion && r.IsOk(); ++target) {
        if (database.DatabaseVersion() < target) {
            r = UpgradeSchemaStep(database, target);
            upgraded = true;
        }
    }
    if (upgraded && server) {
        CheckUntrustedConstraints(sql, notices);
    }
    database.SetSchemaNotices(notices);
    if (r.IsOk() && server) {
        // Rolled back whole when the server refuses it: the database stays as it served until
        // now, and the program still opens it.
        const TNVXSQLResult repaired = RepairServerKeys(sql);
        if (!repaired.IsOk()) {
            qWarning().noquote() << "Could not change the server's keys for kiosks without a "
                                    "name or location:"
                                 << repaired.ErrorText();
        }
        const TNVXSQLResult widened = WidenServerColumns(sql);
        if (!widened.IsOk()) {
            qWarning().noquote() << "Could not widen the server's columns:" << widened.ErrorText();
        }
    }
    if (r.IsOk()) {
        r = EnsureLocation(database);
    }
    if (r.IsOk()) {
        r = database.CheckVersion();
    }

    // As above; the schema's result is what the caller acts on.
    if (!server) {
        static_cast<void>(sql.SetForeignKeys(true));
    }
    return r;
}

// The database object's set-up, beside the schema steps it runs.
TNVXSQLResult TKVDatabase::Initialise(bool force)
{
    // The reads of a start wait for another copy's upgrade as its steps do.
    const TLockWaitScope wait(*sql, kSchemaLockWaitMs);
    // Read once: a read that fails is neither an empty database nor one left to this program.
    const TDatabaseInfo info = ReadInfo();
    if (info.IsUnreadable()) {
        return TNVXSQLResult::Failure(info.error);
    }
    const bool unrestricted = force || info.IsUtilityUnrestricted();
    TNVXSQLResult r;
    if (unrestricted) {
        r = CreateOrUpgradeSchema(*this);
    } else {
        r = CheckVersion(info.version, info.softwareMinimum);
    }
    if (r.IsOk() && unrestricted) {
        r = ResetDevices();
        if (r.IsOk() && IsSQLite()) {
            r = sql->Execute(QStringLiteral("PRAGMA journal_mode=WAL;"));
        }
    }
    if (r.IsOk()) {
        AddOwnIndexes();
    }
    return r;
}

} // namespace Kestrova::Database

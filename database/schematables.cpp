/*
 * Builds the table, column and index definitions that the first schema and the later upgrade steps
 * pass to the SQL object. Each table function fills a local static through a lambda that runs on
 * the first call, and hands out a reference that stays valid until the program ends. Columns are
 * added before the primary key and foreign keys that name them. Tables keep the shape in which
 * they are first created, while columns added by later steps come from functions of their own, so
 * an upgrade from version 1 never meets a column that is already there.
 */
#include "database/schematables.h"

namespace Kestrova::Database {

namespace {

using Column = TNVXSQLColumn;
using Key = TNVXSQLForeignKey;

// The database assigns such a key on insert, so a new row is stored without one.
constexpr int kGeneratedKey = Column::NotNull | Column::AutoIncrement;
constexpr int kNotNullUnique = Column::NotNull | Column::Unique;

// A reference to a kiosk's Devices row: the row goes with the kiosk.
Key DevicesReference()
{
    return Key("DevicesID", "Devices", "DevicesID", Key::Cascade, Key::Cascade);
}

// Adds the names in list order with no flags, so the columns may be NULL; a size of 0 is for types
// without a length.
void AddColumns(TNVXSQLTable &t, const QStringList &names, int type, int size = 0)
{
    for (const QString &name : names) {
        t.AddColumn(Column(name, type, 0, size));
    }
}

} // namespace

// DevicesID is unique beside the table's own key, so a kiosk has at most one row here. The other
// columns may be NULL, so a row can start with its kiosk alone. The step to version 10 drops the
// table.
const TNVXSQLTable &StatusTable()
{
    static const TNVXSQLTable table = [] {
        TNVXSQLTable t("Status");
        t.AddColumn(Column("StatusID", Column::BigInteger, kGeneratedKey));
        t.AddColumn(Column("DevicesID", Column::BigInteger, kNotNullUnique));
        AddColumns(t, {"state", "testState", "lastOutcome", "errorState"}, Column::BoundedText,
                   100);
        AddColumns(t, {"firmware", "bootloader", "ssSerial", "ssFirmware"}, Column::BoundedText,
                   10);
        AddColumns(t, {"testCount", "daysTillService", "coinCount", "lastResult"}, Column::Integer);
        t.SetPrimaryKey({"StatusID"});
        t.AddForeignKey(DevicesReference());
        return t;
    }();
    return table;
}

const TNVXSQLTable &DiagnosticsTable()
{
    // The columns are added in several short runs because each call takes one type; merging the
    // runs by type would change the column order.
    static const TNVXSQLTable table = [] {
        TNVXSQLTable t("Diagnostics");
        t.AddColumn(Column("DiagnosticsID", Column::BigInteger, kGeneratedKey));
        t.AddColumn(Column("DevicesID", Column::BigInteger, kNotNullUnique));
        AddColumns(t, {"logRecord"}, Column::Integer);
        AddColumns(t, {"rtc", "rtcLastSet"}, Column::DateTime);
        AddColumns(t, {"errorFlags", "statusFlags"}, Column::BoundedText, 20);
        AddColumns(t, {"keypadButton", "fuelCell"}, Column::Integer);
        AddColumns(t, {"fuelCellShort"}, Column::Boolean);
        AddColumns(t, {"pressure", "USBVRG", "barometer", "altitude", "temperature", "flow"},
                   Column::Integer);
        AddColumns(t, {"beeper", "pump", "spareOut", "spareIn1", "spareIn2"}, Column::Boolean);
        AddColumns(t, {"coinSum"}, Column::Integer);
        AddColumns(t, {"coinEnabled", "coinInhibit"}, Column::Boolean);
        AddColumns(t, {"rtcCompensation", "oldestLogRecord"}, Column::Integer);
        t.SetPrimaryKey({"DiagnosticsID"});
        t.AddForeignKey(DevicesReference());
        return t;
    }();
    return table;
}

// LocationID is both key and reference, which allows one row per location. The step to version 7
// relies on this: its subquery finds at most one EmailConfigID for each location before the table
// is dropped. Deleting an e-mail configuration removes the row here, not the location.
const TNVXSQLTable &LocationConfigsTable()
{
    static const TNVXSQLTable table = [] {
        TNVXSQLTable t("LocationConfigs");
        t.AddColumn(Column("LocationID", Column::BigInteger));
        t.AddColumn(Column("EmailConfigID", Column::BigInteger));
        t.SetPrimaryKey({"LocationID"});
        t.AddForeignKey(Key("LocationID", "Location", "LocationID", Key::Cascade, Key::Cascade));
        t.AddForeignKey(
            Key("EmailConfigID", "EmailConfig", "EmailConfigID", Key::Cascade, Key::Cascade));
        return t;
    }();
    return table;
}

// No foreign key ties an event to a kiosk: the serial is plain text that may be NULL, so events
// remain when the kiosk's row is deleted, unlike its DeviceLogs rows.
const TNVXSQLTable &EventLogTable()
{
    static const TNVXSQLTable table = [] {
        TNVXSQLTable t("EventLog");
        t.AddColumn(Column("EventLogID", Column::BigInteger, kGeneratedKey));
        t.AddColumn(Column("timeStamp", Column::DateTime, Column::NotNull));
        t.AddColumn(Column("serial", Column::BoundedText, 0, 10));
        t.AddColumn(Column("event", Column::Text));
        t.AddColumn(Column("type", Column::BoundedText, 0, 20));
        t.SetPrimaryKey({"EventLogID"});
        return t;
    }();
    return table;
}

const TNVXSQLTable &DeviceLogsBaseTable()
{
    static const TNVXSQLTable table = [] {
        TNVXSQLTable t("DeviceLogs");
        t.AddColumn(Column("DeviceLogsID", Column::BigInteger, kGeneratedKey));
        t.AddColumn(Column("DevicesID", Column::BigInteger, Column::NotNull));
        // Defaults are given as text, whatever the column's type; a row inserted without a record
        // number gets -1.
        t.AddColumn(Column("recordNo", Column::Integer, Column::NotNull, 0, "-1"));
        t.AddColumn(Column("date", Column::Date, Column::NotNull));
        t.AddColumn(Column("time", Column::Time, Column::NotNull));
        t.AddColumn(Column("serial", Column::BoundedText, Column::NotNull, 10));
        t.AddColumn(Column("type", Column::BoundedText, Column::NotNull, 100));
        AddColumns(t, {"outcome", "result"}, Column::BoundedText, 100);
        AddColumns(t, {"firstName"}, Column::BoundedText, 600);
        AddColumns(t, {"lastName", "imageName1", "imageName2", "imageName3"}, Column::BoundedText,
                   100);
        t.SetPrimaryKey({"DeviceLogsID"});
        t.AddForeignKey(DevicesReference());
        return t;
    }();
    return table;
}

// Images hang on the log record, not on the kiosk. Deleting a kiosk therefore cascades in two
// stages: Devices to DeviceLogs, then DeviceLogs to DeviceImages.
const TNVXSQLTable &DeviceImagesTable()
{
    static const TNVXSQLTable table = [] {
        TNVXSQLTable t("DeviceImages");
        t.AddColumn(Column("DeviceImagesID", Column::BigInteger, kGeneratedKey));
        t.AddColumn(Column("DeviceLogsID", Column::BigInteger, Column::NotNull));
        t.AddColumn(Column("imageNo", Column::Integer, Column::NotNull));
        t.AddColumn(Column("filename", Column::BoundedText, 0, 100));
        t.AddColumn(Column("data", Column::Blob));
        t.SetPrimaryKey({"DeviceImagesID"});
        t.AddForeignKey(
            Key("DeviceLogsID", "DeviceLogs", "DeviceLogsID", Key::Cascade, Key::Cascade));
        return t;
    }();
    return table;
}

const TNVXSQLTable &InfoBaseTable()
{
    static const TNVXSQLTable table = [] {
        TNVXSQLTable t("Info");
        // The check and the default keep the table at one row whose key is 1.
        t.AddColumn(
            Column("InfoID", Column::Integer, Column::NotNull, 0, "1", "CHECK (InfoID = 1) "));
        t.AddColumn(Column("dbVersion", Column::Integer, Column::NotNull, 0, "1"));
        // Has no default, so the insert that creates the row must supply a time; InfoID may be
        // left out and becomes 1.
        t.AddColumn(Column("heartbeat", Column::DateTime, Column::NotNull));
        t.AddColumn(Column("errorMessage", Column::Text));
        t.AddColumn(Column("restrictUtility", Column::Boolean, 0, 0, "0"));
        t.SetPrimaryKey({"InfoID"});
        return t;
    }();
    return table;
}

const TNVXSQLTable &UsersTable()
{
    static const TNVXSQLTable table = [] {
        TNVXSQLTable t("Users");
        t.AddColumn(Column("UsersID", Column::BigInteger, kGeneratedKey));
        t.AddColumn(Column("FirstName", Column::BoundedText, Column::NotNull, 50));
        t.AddColumn(Column("LastName", Column::BoundedText, 0, 50));
        // Unique in its own right but not the primary key. Memberships refer to UsersID, so an ID
        // can be changed without touching them.
        t.AddColumn(Column("ID", Column::BoundedText, kNotNullUnique, 20));
        t.AddColumn(Column("Operator", Column::Boolean, Column::NotNull, 0, "0"));
        t.AddColumn(Column("AllLists", Column::Boolean, Column::NotNull, 0, "0"));
        t.SetPrimaryKey({"UsersID"});
        return t;
    }();
    return table;
}

const TNVXSQLTable &UserListMapTable()
{
    static const TNVXSQLTable table = [] {
        TNVXSQLTable t("UserListMap");
        t.AddColumn(Column("UserListsID", Column::BigInteger, Column::NotNull));
        t.AddColumn(Column("UsersID", Column::BigInteger, Column::NotNull));
        // The pair is the key: a user may be in several lists and a list may hold several users,
        // but the same membership cannot be stored twice. Users and UserLists must exist before
        // this table, as the step to version 15 creates them.
        t.SetPrimaryKey({"UserListsID", "UsersID"});
        t.AddForeignKey(Key("UserListsID", "UserLists", "UserListsID", Key::Cascade, Key::Cascade));
        t.AddForeignKey(Key("UsersID", "Users", "UsersID", Key::Cascade, Key::Cascade));
        return t;
    }();
    return table;
}

// The column joins a table that already holds its row, so NOT NULL needs the default: the existing
// Info row takes 5.
TNVXSQLColumn InfoSoftwareMinimumColumn()
{
    return Column("dbSoftwareMinimum", Column::Integer, Column::NotNull, 0, "5");
}

TNVXSQLColumn InfoServerStateColumn()
{
    return Column("ServerState", Column::BoundedText, 0, 100);
}

// The offset becomes the column's default, which fills the existing rows: 3600 gives the default
// "3600", one hour east. It also stays in the schema for later rows inserted without an offset, so
// databases upgraded under different offsets differ in this default.
TNVXSQLColumn DeviceLogsOffsetColumn(int offsetSeconds)
{
    return Column("offsetFromUTC", Column::Integer, Column::NotNull, 0,
                  QString::number(offsetSeconds));
}

// The step to version 11 runs these one by one in its transaction. None has an IF NOT EXISTS, so
// running them again would fail on the existing names. The first index serves searches by date, or
// by date and time together, but not by time alone.
QStringList IndexStatements()
{
    return {
        QStringLiteral("CREATE INDEX DeviceLogs_DateTime_Index ON DeviceLogs (date, time);"),
        QStringLiteral("CREATE INDEX DeviceLogs_Serial_Index ON DeviceLogs (serial);"),
        QStringLiteral("CREATE INDEX EventLog_TimeStamp_Index ON EventLog (timeStamp);"),
    };
}

} // namespace Kestrova::Database

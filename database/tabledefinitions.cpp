#include "database/tabledefinitions.h"

namespace Kestrova::Database {

namespace {

using Column = TNVXSQLColumn;
using Key = TNVXSQLForeignKey;

constexpr int kGeneratedKey = Column::NotNull | Column::AutoIncrement;
constexpr int kNotNullUnique = Column::NotNull | Column::Unique;

} // namespace

// Each definition lives in a function-local static: built by the first caller while any other
// caller waits, rebuilt by the next caller if building threw, destroyed at exit in reverse order.

const TNVXSQLTable &DevicesBaseTable()
{
    static const TNVXSQLTable table = [] {
        TNVXSQLTable t("Devices");
        t.AddColumn(Column("DevicesID", Column::BigInteger, kGeneratedKey));
        t.AddColumn(Column("serial", Column::BoundedText, kNotNullUnique, 10));
        t.AddColumn(Column("connected", Column::Boolean, Column::NotNull));
        t.AddColumn(Column("lastUpdated", Column::DateTime));
        t.SetPrimaryKey({"DevicesID"});
        return t;
    }();
    return table;
}

const TNVXSQLTable &DevicesTable()
{
    static const TNVXSQLTable table = [] {
        TNVXSQLTable t = DevicesBaseTable();
        // syncing is never added to a database; it only keeps the later columns at their
        // positions.
        t.AddColumn(Column("syncing", Column::Boolean, 0, 0, "0"));
        t.AddColumn(Column("State", Column::Integer, 0, 0, "0"));
        t.AddColumn(Column("Status", Column::Text));
        t.AddColumn(Column("Diagnostics", Column::Text));
        t.AddColumn(Column("Network", Column::Text));
        t.AddColumn(Column("lastLogRecord", Column::Text));
        t.AddColumn(Column("UpdateState", Column::Text));
        return t;
    }();
    return table;
}

namespace {

// Key and references shared by both forms of the device configurations.
void AddDeviceConfigKeys(TNVXSQLTable &t)
{
    t.SetPrimaryKey({"DevicesID", "LocationID"});
    t.AddForeignKey(Key("DevicesID", "Devices", "DevicesID", Key::Cascade, Key::Cascade));
    t.AddForeignKey(Key("LocationID", "Location", "LocationID", Key::Restrict, Key::Restrict));
}

} // namespace

const TNVXSQLTable &DeviceConfigsBaseTable()
{
    static const TNVXSQLTable table = [] {
        TNVXSQLTable t("DeviceLocations");
        t.AddColumn(Column("DevicesID", Column::BigInteger, kNotNullUnique));
        t.AddColumn(Column("LocationID", Column::BigInteger));
        AddDeviceConfigKeys(t);
        return t;
    }();
    return table;
}

const TNVXSQLTable &DeviceConfigsTable()
{
    // Built on its own: the table was renamed, so it is no copy of the first form.
    static const TNVXSQLTable table = [] {
        TNVXSQLTable t("DeviceConfigs");
        t.AddColumn(Column("DevicesID", Column::BigInteger, kNotNullUnique));
        t.AddColumn(Column("LocationID", Column::BigInteger));
        t.AddColumn(Column("DeviceName", Column::BoundedText, Column::Unique, 100, ""));
        t.AddColumn(Column("HostName", Column::BoundedText, 0, 100, ""));
        t.AddColumn(Column("Disabled", Column::Boolean, 0, 0, "0"));
        AddDeviceConfigKeys(t);
        return t;
    }();
    return table;
}

const TNVXSQLTable &LocationBaseTable()
{
    static const TNVXSQLTable table = [] {
        TNVXSQLTable t("Location");
        t.AddColumn(Column("LocationID", Column::BigInteger, kGeneratedKey));
        t.AddColumn(Column("name", Column::BoundedText, 0, 100));
        t.SetPrimaryKey({"LocationID"});
        return t;
    }();
    return table;
}

const TNVXSQLTable &LocationTable()
{
    static const TNVXSQLTable table = [] {
        TNVXSQLTable t = LocationBaseTable();
        t.AddColumn(Column("EmailConfigID", Column::BigInteger));
        // The quoted default fills only rows the database completes itself; the program's own
        // saves always write a zone.
        t.AddColumn(Column("Timezone", Column::BoundedText, 0, 100, "'Australia/Sydney'"));
        t.AddColumn(Column("NotificationConfigID", Column::BigInteger));
        t.AddColumn(Column("DefaultConfig", Column::Boolean));
        t.AddColumn(Column("UserListsID", Column::BigInteger));
        t.AddForeignKey(
            Key("EmailConfigID", "EmailConfig", "EmailConfigID", Key::Restrict, Key::Restrict));
        t.AddForeignKey(Key("NotificationConfigID", "NotificationConfig", "NotificationConfigID",
                            Key::Restrict, Key::Restrict));
        t.AddForeignKey(Key("UserListsID", "UserLists", "UserListsID", Key::SetNull, Key::SetNull));
        return t;
    }();
    return table;
}

const TNVXSQLTable &UserListsTable()
{
    static const TNVXSQLTable table = [] {
        TNVXSQLTable t("UserLists");
        t.AddColumn(Column("UserListsID", Column::BigInteger, kGeneratedKey));
        t.AddColumn(Column("Name", Column::BoundedText, kNotNullUnique, 100));
        t.AddColumn(Column("LastUpdated", Column::DateTime));
        t.AddColumn(Column("Modified", Column::Boolean, Column::NotNull, 0, "0"));
        t.AddColumn(Column("Version", Column::BigInteger, Column::NotNull, 0, "0"));
        t.SetPrimaryKey({"UserListsID"});
        return t;
    }();
    return table;
}

const TNVXSQLTable &EmailConfigBaseTable()
{
    static const TNVXSQLTable table = [] {
        TNVXSQLTable t("EmailConfig");
        t.AddColumn(Column("EmailConfigID", Column::BigInteger, kGeneratedKey));
        t.AddColumn(Column("fromAddress", Column::BoundedText, 0, 256));
        t.AddColumn(Column("toAddresses", Column::Text));
        t.AddColumn(Column("SMSAddress", Column::Text));
        t.AddColumn(Column("subject", Column::Text));
        t.AddColumn(Column("message", Column::Text));
        t.AddColumn(Column("resultLimit", Column::BoundedText, Column::NotNull, 50, "'0.05'"));
        t.SetPrimaryKey({"EmailConfigID"});
        return t;
    }();
    return table;
}

const TNVXSQLTable &EmailConfigTable()
{
    static const TNVXSQLTable table = [] {
        // Databases made from the first form keep fromAddress; nothing reads or writes it.
        TNVXSQLTable t = EmailConfigBaseTable();
        t.RemoveColumn("fromAddress");
        t.AddColumn(Column("Name", Column::BoundedText, 0, 100, ""));
        return t;
    }();
    return table;
}

const TNVXSQLTable &NotificationConfigTable()
{
    static const TNVXSQLTable table = [] {
        TNVXSQLTable t("NotificationConfig");
        t.AddColumn(Column("NotificationConfigID", Column::BigInteger, kGeneratedKey));
        t.AddColumn(Column("name", Column::BoundedText, Column::Unique, 100));
        t.AddColumn(Column("url", Column::BoundedText, 0, 2048));
        // The HTTP method as text: "POST", "PUT" or "GET".
        t.AddColumn(Column("method", Column::BoundedText, 0, 100));
        t.AddColumn(Column("headers", Column::Text));
        t.AddColumn(Column("message", Column::Text));
        // As wide as EmailConfig's: a limit is written with its unit, "050 mg/100mL", which
        // does not fit the 10 of earlier programs (widened on the server at its start).
        t.AddColumn(Column("resultLimit", Column::BoundedText, Column::NotNull, 50, "'0.05'"));
        t.AddColumn(Column("alwaysSend", Column::Boolean, Column::NotNull, 0, "0"));
        t.SetPrimaryKey({"NotificationConfigID"});
        return t;
    }();
    return table;
}

} // namespace Kestrova::Database

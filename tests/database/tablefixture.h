#pragma once

// Shared by the table tests: a record type and table class of the tests' own that bind any
// of the database's table definitions the way the real table classes do, and the current
// schema on a real SQLite file.

#include "database/TTableBase.h"
#include "database/tabledefinitions.h"
#include "sql/TNVXSQLite.h"
#include "tests/support/sqlfixture.h"

#include <QMap>
#include <QVariant>

#include <optional>

// One row: the key and the other fields by their position in the table's Columns. Valid when
// the field at NameIndex (the table's name column) holds a text.
template <int NameIndex>
struct TProbeRecord
{
    qint64 key = -1;
    QMap<int, QVariant> fields;

    bool IsValid() const { return !fields.value(NameIndex).toString().isEmpty(); }
};

namespace Kestrova::Database {
template <int NameIndex>
struct TTableRecordKey<TProbeRecord<NameIndex>>
{
    static qint64 Of(const TProbeRecord<NameIndex> &record) { return record.key; }
};
} // namespace Kestrova::Database

// How a table class narrows or moves the template's defaults: Columns as a subset of the
// current definition's positions, the name column at another position, the key given by the
// caller instead of generated.
struct TProbeShape
{
    std::optional<QList<int>> columns;
    std::optional<int> namePosition;
    bool keyGenerated = true;
};

// A table class over one definition, shaped as the real table classes are.
template <int NameIndex = 1>
class TProbeTable : public Kestrova::Database::TTableBase<TProbeRecord<NameIndex>>
{
    using Base = Kestrova::Database::TTableBase<TProbeRecord<NameIndex>>;

public:
    using Record = TProbeRecord<NameIndex>;

    TProbeTable(TNVXSQLBase &sql, const TNVXSQLTable &base, const TNVXSQLTable &current,
                const TProbeShape &shape = {})
        : Base(sql), base(base), current(current), shape(shape)
    {
        if (shape.columns) {
            subset.emplace();
            for (const int position : *shape.columns) {
                subset->push_back(current.Columns().at(position));
            }
        }
    }

    const TNVXSQLTable &BaseTable() const override { return base; }
    const TNVXSQLTable &Table() const override { return current; }
    const std::vector<TNVXSQLColumn> &Columns() const override
    {
        return subset ? *subset : Base::Columns();
    }
    TNVXSQLColumn NameColumn() const override
    {
        return shape.namePosition ? current.Columns().at(*shape.namePosition) : Base::NameColumn();
    }
    bool KeyIsGenerated() const override { return shape.keyGenerated; }

    // Position 0 is the key: below 0 it reads as null, and a value that is no number stores -1.
    QVariant GetValue(const Record &record, int index) const override
    {
        if (index == 0) {
            return record.key < 0 ? QVariant() : QVariant(record.key);
        }
        return index > 0 && index < int(Columns().size()) ? record.fields.value(index) : QVariant();
    }
    void SetValue(Record &record, int index, const QVariant &value) const override
    {
        if (index == 0) {
            bool ok = false;
            const qlonglong key = value.toLongLong(&ok);
            record.key = ok ? key : -1;
        } else if (index > 0 && index < int(Columns().size())) {
            record.fields[index] = value;
        }
    }

private:
    const TNVXSQLTable &base;
    const TNVXSQLTable &current;
    TProbeShape shape;
    std::optional<std::vector<TNVXSQLColumn>> subset;
};

// Devices: Columns is DevicesID, serial, connected, lastUpdated, State; the JSON columns and
// syncing are reached only one column at a time.
class TDevicesProbe : public TProbeTable<1>
{
public:
    explicit TDevicesProbe(TNVXSQLBase &sql)
        : TProbeTable(sql, Kestrova::Database::DevicesBaseTable(),
                      Kestrova::Database::DevicesTable(), {QList<int>{0, 1, 2, 3, 5}, {}, true})
    {
    }
};

// DeviceConfigs: listed by DeviceName; the key is the kiosk's DevicesID, given by the caller.
class TDeviceConfigsProbe : public TProbeTable<2>
{
public:
    explicit TDeviceConfigsProbe(TNVXSQLBase &sql)
        : TProbeTable(sql, Kestrova::Database::DeviceConfigsBaseTable(),
                      Kestrova::Database::DeviceConfigsTable(), {{}, 2, false})
    {
    }
};

// EmailConfig: listed by Name, its last column.
class TEmailConfigProbe : public TProbeTable<6>
{
public:
    explicit TEmailConfigProbe(TNVXSQLBase &sql)
        : TProbeTable(sql, Kestrova::Database::EmailConfigBaseTable(),
                      Kestrova::Database::EmailConfigTable(), {{}, 6, true})
    {
    }
};

// Location, UserLists and NotificationConfig keep every default.
class TLocationProbe : public TProbeTable<1>
{
public:
    explicit TLocationProbe(TNVXSQLBase &sql)
        : TProbeTable(sql, Kestrova::Database::LocationBaseTable(),
                      Kestrova::Database::LocationTable())
    {
    }
};

class TUserListsProbe : public TProbeTable<1>
{
public:
    explicit TUserListsProbe(TNVXSQLBase &sql)
        : TProbeTable(sql, Kestrova::Database::UserListsTable(),
                      Kestrova::Database::UserListsTable())
    {
    }
};

class TNotificationConfigProbe : public TProbeTable<1>
{
public:
    explicit TNotificationConfigProbe(TNVXSQLBase &sql)
        : TProbeTable(sql, Kestrova::Database::NotificationConfigTable(),
                      Kestrova::Database::NotificationConfigTable())
    {
    }
};

// The six tables in their current form on an open SQLite connection, referenced tables first.
inline bool CreateCurrentSchema(TNVXSQLBase &sql)
{
    using namespace Kestrova::Database;
    for (const TNVXSQLTable *table :
         {&DevicesTable(), &UserListsTable(), &EmailConfigTable(), &NotificationConfigTable(),
          &LocationTable(), &DeviceConfigsTable()}) {
        if (!sql.Execute(sql.CreateTableSql(*table)).IsOk()) {
            return false;
        }
    }
    return sql.SetForeignKeys(true).IsOk();
}

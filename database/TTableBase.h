#pragma once

#include "sql/TNVXSQLBase.h"
#include "sql/TNVXSQLColumn.h"
#include "sql/TNVXSQLTable.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace Kestrova::Database {

// One table of the application database bound to the record type T of its rows: its
// definitions, the columns that rows are read and written by, and the texts of its queries.
//
// A table class derives from TTableBase<its record> and supplies at least BaseTable, GetValue
// and SetValue. Every text and accessor calls the virtual operations at the time of the call,
// so a class that overrides Table, Columns, KeyColumn or NameColumn changes all of them.
//
// The table object keeps the address of the SQL object of its database connection and never
// deletes it. It is used by the one thread that uses its database object.
template <typename T>
class TTableBase
{
public:
    explicit TTableBase(TNVXSQLBase &sql) : sql(&sql) {}
    virtual ~TTableBase() = default;

    TTableBase(const TTableBase &) = delete;
    TTableBase &operator=(const TTableBase &) = delete;

    // The table as the schema first creates it.
    virtual const TNVXSQLTable &BaseTable() const = 0;
    // The table as read and written at the current database version.
    virtual const TNVXSQLTable &Table() const { return BaseTable(); }
    // The columns that SELECT lists name and that rows are read and saved by; their positions
    // are the indexes of GetValue and SetValue.
    virtual const std::vector<TNVXSQLColumn> &Columns() const { return Table().Columns(); }
    virtual TNVXSQLColumn KeyColumn() const { return ColumnAt(0); }
    // The column by which rows are listed, ordered and looked up by name.
    virtual TNVXSQLColumn NameColumn() const { return ColumnAt(1); }

    // Texts of the queries. Those that select one row or a few hold exactly one "?" for the
    // value to match; the caller binds it.
    virtual QString IdNameQuery() const;
    virtual QString SelectAllQuery() const;
    // Binds the key (64-bit integer).
    virtual QString SelectByIdQuery() const;
    // Binds the name.
    virtual QString SelectByNameQuery() const;
    // The rows whose key is that of the DeviceConfigs row of a kiosk; binds the kiosk's serial.
    virtual QString SelectBySerialQuery() const;
    // The same by the kiosk's DevicesID (64-bit integer).
    virtual QString SelectByDeviceIdQuery() const;
    // The rows whose key is that of a Location row; binds its LocationID (64-bit integer).
    virtual QString SelectByLocationIdQuery() const;

    // Whether the database gives a new row its key; when not, a save writes the record's own.
    virtual bool KeyIsGenerated() const { return true; }

    // The record's field at a position of Columns, and its conversion from a value into the
    // record; a position outside Columns reads as a null value and writes nothing.
    virtual QVariant GetValue(const T &record, int index) const = 0;
    virtual void SetValue(T &record, int index, const QVariant &value) const = 0;

    QString KeyColumnName() const { return KeyColumn().Name(); }
    QString NameColumnName() const { return NameColumn().Name(); }
    // Column n of the whole current definition (not of Columns); column 0 for a position
    // outside it.
    const TNVXSQLColumn &Column(int n) const;
    // The names of Columns joined by ", ", or "*" when there are none.
    QString ColumnList() const;

protected:
    TNVXSQLBase &Sql() const { return *sql; }

private:
    // "SELECT <columns> FROM <table>"
    QString SelectHead() const { return "SELECT " + ColumnList() + " FROM " + Table().Name(); }
    const TNVXSQLColumn &ColumnAt(std::size_t n) const;

    TNVXSQLBase *sql;
};

template <typename T>
QString TTableBase<T>::IdNameQuery() const
{
    return "SELECT " + NameColumnName() + ", " + KeyColumnName() + " FROM " + Table().Name()
           + " ORDER BY " + NameColumnName();
}

template <typename T>
QString TTableBase<T>::SelectAllQuery() const
{
    return SelectHead() + " ORDER BY " + NameColumnName();
}

template <typename T>
QString TTableBase<T>::SelectByIdQuery() const
{
    return SelectHead() + " WHERE " + KeyColumnName() + " = ?";
}

template <typename T>
QString TTableBase<T>::SelectByNameQuery() const
{
    return SelectHead() + " WHERE " + NameColumnName() + " = ?";
}

template <typename T>
QString TTableBase<T>::SelectBySerialQuery() const
{
    const QString key = KeyColumnName();
    return SelectHead() + " WHERE " + key + " = (SELECT " + key
           + " FROM DeviceConfigs WHERE DevicesID = (SELECT DevicesID FROM Devices WHERE serial = ?))";
}

template <typename T>
QString TTableBase<T>::SelectByDeviceIdQuery() const
{
    const QString key = KeyColumnName();
    return SelectHead() + " WHERE " + key + " = (SELECT " + key
           + " FROM DeviceConfigs WHERE DevicesID = ?)";
}

template <typename T>
QString TTableBase<T>::SelectByLocationIdQuery() const
{
    const QString key = KeyColumnName();
    return SelectHead() + " WHERE " + key + " = (SELECT " + key
           + " FROM Location WHERE LocationID = ?)";
}

template <typename T>
const TNVXSQLColumn &TTableBase<T>::Column(int n) const
{
    return n < 0 ? ColumnAt(0) : ColumnAt(static_cast<std::size_t>(n));
}

template <typename T>
const TNVXSQLColumn &TTableBase<T>::ColumnAt(std::size_t n) const
{
    // Every definition of the database has its key at 0 and at least two columns; a definition
    // without them answers an invalid column rather than reading past its end.
    static const TNVXSQLColumn none;
    const std::vector<TNVXSQLColumn> &columns = Table().Columns();
    if (n < columns.size()) {
        return columns[n];
    }
    return columns.empty() ? none : columns.front();
}

template <typename T>
QString TTableBase<T>::ColumnList() const
{
    const std::vector<TNVXSQLColumn> &columns = Columns();
    if (columns.empty()) {
        return QStringLiteral("*");
    }
    QStringList names;
    for (const TNVXSQLColumn &column : columns) {
        names << column.Name();
    }
    return names.join(QStringLiteral(", "));
}

} // namespace Kestrova::Database

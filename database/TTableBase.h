#pragma once

#include "database/columnvalues.h"
#include "sql/TNVXSQLBase.h"
#include "sql/TNVXSQLColumn.h"
#include "sql/TNVXSQLResult.h"
#include "sql/TNVXSQLTable.h"
#include "sql/TNVXSQLTransaction.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace Kestrova::Database {

// How the table template reaches a record's own 64-bit identifier, the key value a save looks
// up and writes. Each record type specialises it:
//
//     template <> struct TTableRecordKey<TDeviceState> {
//         static qint64 Of(const TDeviceState &record) { return record.DevicesID(); }
//     };
template <typename T>
struct TTableRecordKey;

// One table of the application database bound to the record type T of its rows: its
// definitions, the columns that rows are read and written by, and the texts of its queries.
//
// A table class derives from TTableBase<its record> and supplies at least BaseTable, GetValue
// and SetValue. Every text and accessor calls the virtual operations at the time of the call,
// so a class that overrides Table, Columns, KeyColumn or NameColumn changes all of them.
//
// The row operations run their statements through the SQL object of the table's database
// connection and report failures as results, never by throwing. Column indexes of the
// single-column operations count the whole current definition (Column), not Columns.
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
    // The names of Columns as the dialect selects them, joined by ", ", or "*" when there are
    // none.
    QString ColumnList() const;

    using TIdName = QPair<qint64, QString>;

    // Every row of SelectAllQuery, in its order, whose record is valid; empty when the query
    // fails.
    QList<T> GetAll();
    // Fills the record from the row with that key; false for a negative key, a failed query,
    // no such row or a filled record that is not valid.
    bool GetById(T &record, qint64 id);
    // Fills the record from a row map through SetValue, column by column of Columns while the
    // map has that many fields; a field the row lacks takes the column's default text. Returns
    // whether the record is valid.
    bool FromRecordMap(const TNVXSQLBase::TRecordMap &map, T &record) const;
    // Key and name of every row with a numeric key and a name, in name order; empty when the
    // query fails. The map keeps the last name of a repeated key.
    QList<TIdName> GetIdNameList();
    QMap<qint64, QString> GetIdNameMap();

    // Single columns of the rows whose where-column equals the where-value. The where-value is
    // always bound; the where-column must name a column of the table's definition (in any
    // letter case), or the operation fails before any statement is built.
    //
    // Column n of the first such row; the value is left alone unless a row was found.
    TNVXSQLResult GetColumnValue(QVariant &value, int n, const QString &whereColumn,
                                 const QString &whereValue);
    // Sets column n in every row whose where-column equals the where-value; ok also when no
    // row matched. A column index outside the definition is refused.
    TNVXSQLResult SetColumnValue(const QVariant &value, int n, const QString &whereColumn,
                                 const QString &whereValue);
    // Column n read as a JSON object (UTF-8); the object is replaced only when the column holds
    // one, and the result stays ok when it does not.
    TNVXSQLResult GetJsonColumn(QJsonObject &object, int n, const QString &whereColumn,
                                const QString &whereValue);
    // Column n set to the object as indented JSON text.
    TNVXSQLResult SetJsonColumn(const QJsonObject &object, int n, const QString &whereColumn,
                                const QString &whereValue);

    // Updates the row with the record's key, or inserts it (a generated key is left to the
    // database and not read back), in a transaction of its own. A text longer than its column
    // is refused, never cut: a cut limit, address or name would mean another.
    TNVXSQLResult Save(const T &record);
    // The same in the transaction the caller holds open.
    TNVXSQLResult SaveInTransaction(const T &record);
    // Why the first text of the record that is longer than its column does not fit
    // (TNVXSQLBase::TextLimitError), naming it by its label from the map (keyed by column name)
    // or by its column; empty when every text fits.
    QString TextLimitError(const T &record,
                           const QMap<QString, QString> &labels = QMap<QString, QString>()) const;

protected:
    TNVXSQLBase &Sql() const { return *sql; }

private:
    // "SELECT <columns> FROM <table>"
    QString SelectHead() const { return "SELECT " + ColumnList() + " FROM " + Table().Name(); }
    const TNVXSQLColumn &ColumnAt(std::size_t n) const;
    // The text that Save stores for the column at a position of Columns.
    QString ColumnText(const T &record, std::size_t index) const;
    // Calls add(key, name) for every row of IdNameQuery with a numeric key and a name.
    template <typename Add>
    void ForEachIdName(Add add);
    // The definition's own name of a where-column, matched ignoring case, or an empty text
    // when the definition has no such column: only the definition's names reach a statement.
    QString WhereColumnName(const QString &whereColumn) const;
    // The failure of a single-column operation whose column or where-column is unknown, or an
    // ok result when both are columns of the definition.
    TNVXSQLResult CheckColumns(int n, bool refuseBadIndex, const QString &whereColumn) const;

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
           + " FROM DeviceConfigs WHERE DevicesID = (SELECT DevicesID FROM Devices WHERE serial = "
             "?))";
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
        names << sql->SelectColumn(column.Name(), column.Type());
    }
    return names.join(QStringLiteral(", "));
}

template <typename T>
QList<T> TTableBase<T>::GetAll()
{
    QList<T> records;
    QSqlQuery query = sql->Prepare(SelectAllQuery());
    if (!TNVXSQLResult::FromExec(query).IsOk()) {
        return records;
    }
    while (query.next()) {
        T record;
        if (FromRecordMap(TNVXSQLBase::RecordToMap(query.record()), record)) {
            records.append(record);
        }
    }
    return records;
}

template <typename T>
bool TTableBase<T>::GetById(T &record, qint64 id)
{
    if (id < 0) {
        return false;
    }
    const TNVXSQLResult found = sql->SelectFirst(SelectByIdQuery(), {QVariant(id)});
    if (!found.IsOk()) {
        return false;
    }
    return FromRecordMap(TNVXSQLBase::RecordToMap(found.Record()), record);
}

template <typename T>
bool TTableBase<T>::FromRecordMap(const TNVXSQLBase::TRecordMap &map, T &record) const
{
    const std::vector<TNVXSQLColumn> &columns = Columns();
    const std::size_t fields = static_cast<std::size_t>(TNVXSQLBase::MapKeys(map).size());
    for (std::size_t i = 0; i < fields && i < columns.size(); ++i) {
        const TNVXSQLColumn &column = columns[i];
        const QString text = TNVXSQLBase::MapValue(map, column.Name(), column.DefaultValue());
        SetValue(record, static_cast<int>(i), ColumnValueFromText(column.Type(), text));
    }
    return record.IsValid();
}

template <typename T>
template <typename Add>
void TTableBase<T>::ForEachIdName(Add add)
{
    QSqlQuery query = sql->Prepare(IdNameQuery());
    if (!TNVXSQLResult::FromExec(query).IsOk()) {
        return;
    }
    const QString keyName = KeyColumnName();
    const QString nameName = NameColumnName();
    while (query.next()) {
        const TNVXSQLBase::TRecordMap row = TNVXSQLBase::RecordToMap(query.record());
        bool ok = false;
        const qint64 key = TNVXSQLBase::MapValue(row, keyName).toLongLong(&ok);
        const QString name = TNVXSQLBase::MapValue(row, nameName);
        if (ok && !name.isEmpty()) {
            add(key, name);
        }
    }
}

template <typename T>
QList<typename TTableBase<T>::TIdName> TTableBase<T>::GetIdNameList()
{
    QList<TIdName> list;
    ForEachIdName([&list](qint64 key, const QString &name) { list.append({key, name}); });
    return list;
}

template <typename T>
QMap<qint64, QString> TTableBase<T>::GetIdNameMap()
{
    QMap<qint64, QString> map;
    ForEachIdName([&map](qint64 key, const QString &name) { map.insert(key, name); });
    return map;
}

template <typename T>
QString TTableBase<T>::WhereColumnName(const QString &whereColumn) const
{
    for (const TNVXSQLColumn &column : Table().Columns()) {
        if (column.Name().compare(whereColumn, Qt::CaseInsensitive) == 0) {
            return column.Name();
        }
    }
    return QString();
}

template <typename T>
TNVXSQLResult TTableBase<T>::CheckColumns(int n, bool refuseBadIndex,
                                          const QString &whereColumn) const
{
    // A bad index would otherwise reach column 0, the key: a write there moves rows.
    if (refuseBadIndex && (n < 0 || static_cast<std::size_t>(n) >= Table().Columns().size())) {
        return TNVXSQLResult::Failure(
            QStringLiteral("Column %1 is not a column of table %2").arg(n).arg(Table().Name()));
    }
    if (WhereColumnName(whereColumn).isEmpty()) {
        return TNVXSQLResult::Failure(QStringLiteral("Column %1 is not a column of table %2")
                                          .arg(whereColumn, Table().Name()));
    }
    return TNVXSQLResult::Success();
}

template <typename T>
TNVXSQLResult TTableBase<T>::GetColumnValue(QVariant &value, int n, const QString &whereColumn,
                                            const QString &whereValue)
{
    const TNVXSQLResult checked = CheckColumns(n, false, whereColumn);
    if (!checked.IsOk()) {
        return checked;
    }
    const TNVXSQLResult found
        = sql->SelectFirst("SELECT " + Column(n).Name() + " FROM " + Table().Name() + " WHERE "
                               + WhereColumnName(whereColumn) + " = ? ",
                           {QVariant(whereValue)});
    if (found.IsOk()) {
        value = found.Record().value(0);
    }
    return found;
}

template <typename T>
TNVXSQLResult TTableBase<T>::SetColumnValue(const QVariant &value, int n,
                                            const QString &whereColumn, const QString &whereValue)
{
    const TNVXSQLResult checked = CheckColumns(n, true, whereColumn);
    if (!checked.IsOk()) {
        return checked;
    }
    return sql->Execute("UPDATE " + Table().Name() + " SET " + Column(n).Name() + " = ? WHERE "
                            + WhereColumnName(whereColumn) + " = ? ",
                        {value, QVariant(whereValue)});
}

template <typename T>
TNVXSQLResult TTableBase<T>::GetJsonColumn(QJsonObject &object, int n, const QString &whereColumn,
                                           const QString &whereValue)
{
    QVariant value;
    const TNVXSQLResult read = GetColumnValue(value, n, whereColumn, whereValue);
    if (!read.IsOk()) {
        return read;
    }
    // Written as UTF-8 by SetJsonColumn, so read back as UTF-8 whatever the local code page.
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
    if (!document.isNull() && document.isObject()) {
        object = document.object();
    }
    return read;
}

template <typename T>
TNVXSQLResult TTableBase<T>::SetJsonColumn(const QJsonObject &object, int n,
                                           const QString &whereColumn, const QString &whereValue)
{
    const QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
    return SetColumnValue(QVariant(text), n, whereColumn, whereValue);
}

template <typename T>
TNVXSQLResult TTableBase<T>::Save(const T &record)
{
    const QString tooLong = TextLimitError(record);
    if (!tooLong.isEmpty()) {
        return TNVXSQLResult::Failure(tooLong);
    }
    TNVXSQLTransaction transaction(*sql);
    if (!transaction.IsOpen()) {
        return transaction.BeginResult();
    }
    return transaction.End(SaveInTransaction(record));
}

template <typename T>
TNVXSQLResult TTableBase<T>::SaveInTransaction(const T &record)
{
    const QString tooLong = TextLimitError(record);
    if (!tooLong.isEmpty()) {
        return TNVXSQLResult::Failure(tooLong);
    }
    // Each column under the definition's own name: a server may compare names by case.
    TNVXSQLBase::TFieldList fields;
    const std::vector<TNVXSQLColumn> &columns = Columns();
    // A record never stored has the key -1: no row has it, so it is inserted.
    const QString key = QString::number(TTableRecordKey<T>::Of(record));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        fields.append(qMakePair(columns[i].Name(), ColumnText(record, i)));
    }
    return sql->Save(Table().Name(), fields, KeyColumnName(), key, !KeyIsGenerated());
}

template <typename T>
QString TTableBase<T>::ColumnText(const T &record, std::size_t index) const
{
    const TNVXSQLColumn &column = Columns()[index];
    const QVariant value = GetValue(record, static_cast<int>(index));
    return column.Type() == TNVXSQLColumn::DateTime ? sql->DateTimeText(value.toDateTime())
                                                    : ColumnValueToText(column.Type(), value);
}

template <typename T>
QString TTableBase<T>::TextLimitError(const T &record, const QMap<QString, QString> &labels) const
{
    const std::vector<TNVXSQLColumn> &columns = Columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TNVXSQLColumn &column = columns[i];
        const QString field = labels.value(column.Name(), Table().Name() + ' ' + column.Name());
        const QString error = sql->TextLimitError(field, column, ColumnText(record, i));
        if (!error.isEmpty()) {
            return error;
        }
    }
    return QString();
}

} // namespace Kestrova::Database

/*
 * Moves user list records to and from their table by column position, and stamps lists as modified
 * in bulk. The stamping bypasses the records: it collects keys and updates the rows directly, so a
 * TUserListConfig loaded earlier keeps its old time and flag.
 */
#include "database/TUserListConfigTable.h"

#include "database/keyvalues.h"
#include "database/tabledefinitions.h"

#include <QStringList>

namespace Kestrova::Database {

namespace {

// MarkListsModified also uses these positions, through Column(), which counts the whole
// definition; the order must fit that as well as Columns().
enum : int { IdIndex, NameIndex, LastUpdatedIndex, ModifiedIndex, VersionIndex };

} // namespace

const TNVXSQLTable &TUserListConfigTable::BaseTable() const
{
    return UserListsTable();
}

QVariant TUserListConfigTable::GetValue(const TUserListConfig &record, int index) const
{
    switch (index) {
    case IdIndex:
        return KeyToValue(record.UserListsID());
    case NameIndex:
        return record.Name();
    case LastUpdatedIndex:
        return record.LastUpdated();
    case ModifiedIndex:
        return record.Modified();
    case VersionIndex:
        return qlonglong(record.Version());
    default:
        return QVariant();
    }
}

void TUserListConfigTable::SetValue(TUserListConfig &record, int index, const QVariant &value) const
{
    switch (index) {
    case IdIndex:
        record.SetUserListsID(KeyFromValue(value));
        break;
    case NameIndex:
        record.SetName(value.toString());
        break;
    case LastUpdatedIndex:
        record.SetLastUpdated(value.toDateTime());
        break;
    case ModifiedIndex:
        record.SetModified(value.toBool());
        break;
    case VersionIndex:
        record.SetVersion(value.toLongLong());
        break;
    default:
        break;
    }
}

TNVXSQLResult TUserListConfigTable::MarkListsModified(const TDBUser &user, const QDateTime &time)
{
    QList<qint64> ids;
    if (user.AllLists()) {
        // GetIdNameList leaves out rows without a name, so an unnamed list is not marked.
        for (const auto &idName : GetIdNameList()) {
            ids << idName.first;
        }
        if (ids.isEmpty()) {
            // No list to mark is not a failure, but a list query that failed is: the id and
            // name list cannot tell them apart.
            const TNVXSQLResult lists = Sql().SelectFirst(IdNameQuery());
            // NoError rather than IsOk, because SelectFirst is not ok when it merely finds no row.
            return lists.NoError() ? TNVXSQLResult::Success() : lists;
        }
    } else {
        ids = user.Lists();
        // Without this return the statement would end in "IN ()", which many databases reject.
        if (ids.isEmpty()) {
            return TNVXSQLResult::Success();
        }
    }

    // Values are bound in the order of the placeholders: the time for SET comes first, then the
    // keys. Keys 4 and 9 give the values time, 4, 9 and the text "IN (?, ?)".
    QVariantList values{Sql().DateTimeText(time)};
    QStringList placeholders;
    for (const qint64 id : ids) {
        values << qlonglong(id);
        placeholders << QStringLiteral("?");
    }
    const QString sql = "UPDATE " + Table().Name() + " SET " + Column(LastUpdatedIndex).Name()
                        + " = ?, " + Column(ModifiedIndex).Name() + " = 1 WHERE " + KeyColumnName()
                        + " IN (" + placeholders.join(QStringLiteral(", ")) + ")";
    return Sql().Execute(sql, values);
}

} // namespace Kestrova::Database

#pragma once

#include "database/TTableBase.h"
#include "sql/TNVXSQLBase.h"
#include "sql/TNVXSQLTransaction.h"

#include <QString>
#include <QVariant>

namespace Kestrova {

// Deletes the table's row with the key, in a transaction of its own; rows that refer to it go
// or stay as the schema's foreign keys say. Returns the error text, empty on success (also
// when no row had the key).
template <typename T>
QString DeleteTableRow(TNVXSQLBase &sql, const Database::TTableBase<T> &table, qint64 key)
{
    TNVXSQLTransaction transaction(sql);
    if (!transaction.IsOpen())
        return transaction.BeginResult().ErrorText();
    const TNVXSQLResult deleted = sql.Execute("delete from " + table.Table().Name() + " WHERE "
                                                  + table.KeyColumnName() + " = ?;",
                                              {QVariant(key)});
    return transaction.End(deleted).ErrorText();
}

// A record editor's item id as a 64-bit key; -1 when it holds none.
inline qint64 ItemKey(const QVariant &id)
{
    bool isNumber = false;
    const qint64 key = id.toLongLong(&isNumber);
    return isNumber ? key : -1;
}

} // namespace Kestrova

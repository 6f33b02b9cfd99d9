#pragma once

#include "sql/TNVXSQLBase.h"
#include "sql/TNVXSQLResult.h"

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace Kestrova::Database {

// Runs a statement whose rows are then read one by one with next(), its values bound in order.
// The result is ok when the statement ran, whether it found rows or not. The rows are read
// forward only, so a large result is never held in memory as a whole.
inline QSqlQuery RunBound(const TNVXSQLBase &sql, const QString &text, const QVariantList &values,
                          TNVXSQLResult &result)
{
    QSqlQuery query = sql.Prepare(text);
    query.setForwardOnly(true);
    for (const QVariant &value : values) {
        query.addBindValue(value);
    }
    result = TNVXSQLResult::FromExec(query);
    return query;
}

} // namespace Kestrova::Database

/*
 * Drops a column from a table definition by name, leaving its keys untouched.
 */
#include "sql/TNVXSQLTable.h"

#include <algorithm>

void TNVXSQLTable::RemoveColumn(const QString &columnName)
{
    const auto found = std::find_if(columns.begin(), columns.end(), [&](const TNVXSQLColumn &c) {
        return c.Name().compare(columnName, Qt::CaseInsensitive) == 0;
    });
    if (found != columns.end()) {
        // Later columns' numbers drop by one.
        columns.erase(found);
    }
}

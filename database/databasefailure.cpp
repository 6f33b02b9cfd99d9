/*
 * Sorts a failed result by matching its error text, and turns it into a cause to show, with locks
 * recognised first.
 */
#include "database/databasefailure.h"

namespace Kestrova::Database {

bool IsLockedByAnother(const TNVXSQLResult &result)
{
    if (result.IsOk()) {
        return false;
    }
    const QString text = result.ErrorText();
    // The first three phrases may stand anywhere in the text, in either case; the last must open
    // it.
    return text.contains(QLatin1String("database is locked"), Qt::CaseInsensitive)
           || text.contains(QLatin1String("database table is locked"), Qt::CaseInsensitive)
           || text.contains(QLatin1String("Lock request time out"), Qt::CaseInsensitive)
           || text.startsWith(TNVXSQLResult::SharedDatabaseBusyText());
}

QString FailureCause(const TNVXSQLResult &result)
{
    if (IsLockedByAnother(result)) {
        return QStringLiteral("another program holds the database locked");
    }
    // Trimmed, so blanks alone count as no reason.
    const QString text = result.ErrorText().trimmed();
    return text.isEmpty() ? QStringLiteral("the database gave no reason") : text;
}

} // namespace Kestrova::Database

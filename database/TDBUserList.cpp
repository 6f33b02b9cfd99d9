/*
 * Builds the list from CSV text and later joins memberships to it by Users key. Text without a
 * valid user leaves the list empty, because the old content is cleared before parsing.
 */
#include "database/TDBUserList.h"

namespace Kestrova::Database {

TDBUserList::~TDBUserList() = default;

TNVXSQLResult TDBUserList::FromCsv(const QString &text)
{
    if (text.isEmpty()) {
        return TNVXSQLResult::Failure(QStringLiteral("Data set empty"));
    }
    Clear();
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        TDBUser user;
        if (user.FromCsvLine(line)) {
            Append(user);
        }
    }
    if (IsEmpty()) {
        return TNVXSQLResult::Failure(QStringLiteral("No valid users found"));
    }
    return TNVXSQLResult::Success();
}

void TDBUserList::SetMemberships(const QMap<qint64, QList<qint64>> &memberships)
{
    for (TDBUser &user : *this) {
        // Replaces the earlier lists; a key absent from the map yields an empty list. The
        // all-lists flag is not touched.
        user.Lists() = memberships.value(user.UsersID());
    }
}

} // namespace Kestrova::Database

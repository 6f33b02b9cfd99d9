#pragma once

#include "database/TDBUser.h"
#include "records/TUserListBase.h"
#include "sql/TNVXSQLResult.h"

#include <QList>
#include <QMap>
#include <QMetaType>

namespace Kestrova::Database {

// Database users, in list order.
class TDBUserList : public TUserListBase<TDBUser>
{
public:
    TDBUserList() = default;
    TDBUserList(const TDBUserList &) = default;
    TDBUserList &operator=(const TDBUserList &) = default;
    ~TDBUserList() override;

    // Replaces the list with the valid users of the text, one CSV line each; invalid lines are
    // skipped. Fails with "Data set empty" for an empty text, which leaves the list alone, and
    // with "No valid users found" when no line held a user.
    TNVXSQLResult FromCsv(const QString &text);
    // Gives every user the lists that the map holds under its UsersID, or none.
    void SetMemberships(const QMap<qint64, QList<qint64>> &memberships);
};

} // namespace Kestrova::Database

Q_DECLARE_METATYPE(Kestrova::Database::TDBUserList)

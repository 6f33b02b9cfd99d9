#pragma once

#include "database/TDBUser.h"
#include "database/TTableBase.h"
#include "database/TUserListConfig.h"

#include <QDateTime>

namespace Kestrova::Database {

template <>
struct TTableRecordKey<TUserListConfig>
{
    static qint64 Of(const TUserListConfig &record) { return record.UserListsID(); }
};

// UserLists: the named user lists, listed by Name.
class TUserListConfigTable : public TTableBase<TUserListConfig>
{
public:
    using TTableBase::TTableBase;

    const TNVXSQLTable &BaseTable() const override;

    // 0 UserListsID, 1 Name, 2 LastUpdated, 3 Modified, 4 Version.
    QVariant GetValue(const TUserListConfig &record, int index) const override;
    void SetValue(TUserListConfig &record, int index, const QVariant &value) const override;

    // Marks the user's lists, or every list for a user of all lists, as modified at the given
    // time in one statement. A user with no list to mark, also a user of all lists while
    // there is no list yet, succeeds without a statement. Runs no transaction of its own.
    TNVXSQLResult MarkListsModified(const TDBUser &user, const QDateTime &time);
};

} // namespace Kestrova::Database

#pragma once

#include "database/TLocationConfig.h"
#include "database/TTableBase.h"

namespace Kestrova::Database {

template <>
struct TTableRecordKey<TLocationConfig>
{
    static qint64 Of(const TLocationConfig &record) { return record.LocationID(); }
};

// Location: the sites and the configurations their kiosks use.
class TLocationConfigTable : public TTableBase<TLocationConfig>
{
public:
    using TTableBase::TTableBase;

    const TNVXSQLTable &BaseTable() const override;
    const TNVXSQLTable &Table() const override;

    // 0 LocationID, 1 name, 2 EmailConfigID, 3 Timezone (the zone's IANA identifier; the
    // system zone's for a record without a valid zone), 4 NotificationConfigID,
    // 5 DefaultConfig, 6 UserListsID.
    QVariant GetValue(const TLocationConfig &record, int index) const override;
    void SetValue(TLocationConfig &record, int index, const QVariant &value) const override;

    // The site marked as default (the first the database lists when several are), or an empty
    // record when there is none or it cannot be read.
    TLocationConfig GetDefaultLocation() const;
};

} // namespace Kestrova::Database

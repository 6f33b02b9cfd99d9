#pragma once

#include "database/TDeviceEmailConfig.h"
#include "database/TTableBase.h"

namespace Kestrova::Database {

template <>
struct TTableRecordKey<TDeviceEmailConfig>
{
    static qint64 Of(const TDeviceEmailConfig &record) { return record.EmailConfigID(); }
};

// EmailConfig: listed by Name, its last column. The first form's fromAddress is never read
// or written.
class TDeviceEmailConfigTable : public TTableBase<TDeviceEmailConfig>
{
public:
    using TTableBase::TTableBase;

    const TNVXSQLTable &BaseTable() const override;
    const TNVXSQLTable &Table() const override;
    TNVXSQLColumn NameColumn() const override;

    // 0 EmailConfigID, 1 toAddresses and 2 SMSAddress (each list joined by ","), 3 subject,
    // 4 message, 5 resultLimit (as text with its unit), 6 Name.
    QVariant GetValue(const TDeviceEmailConfig &record, int index) const override;
    void SetValue(TDeviceEmailConfig &record, int index, const QVariant &value) const override;
};

} // namespace Kestrova::Database

#pragma once

#include "database/TNotificationConfig.h"
#include "database/TTableBase.h"

namespace Kestrova::Database {

template <>
struct TTableRecordKey<TNotificationConfig>
{
    static qint64 Of(const TNotificationConfig &record) { return record.NotificationConfigID(); }
};

// NotificationConfig: the HTTP notification requests, listed by name.
class TNotificationConfigTable : public TTableBase<TNotificationConfig>
{
public:
    using TTableBase::TTableBase;

    const TNVXSQLTable &BaseTable() const override;

    // 0 NotificationConfigID, 1 name, 2 url, 3 method (its text), 4 headers (their stored
    // text), 5 message, 6 resultLimit (as text with its unit), 7 alwaysSend.
    QVariant GetValue(const TNotificationConfig &record, int index) const override;
    void SetValue(TNotificationConfig &record, int index, const QVariant &value) const override;
};

} // namespace Kestrova::Database

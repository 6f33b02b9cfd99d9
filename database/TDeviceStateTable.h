#pragma once

#include "database/TDeviceState.h"
#include "database/TTableBase.h"

namespace Kestrova::Database {

template <>
struct TTableRecordKey<TDeviceState>
{
    static qint64 Of(const TDeviceState &record) { return record.DevicesID(); }
};

// Devices. Rows are read and saved by DevicesID, serial, connected, lastUpdated and State
// only; the JSON columns are reached one at a time by their position in Table(), found from
// their records' column names with ColumnIndex.
class TDeviceStateTable : public TTableBase<TDeviceState>
{
public:
    using TTableBase::TTableBase;

    const TNVXSQLTable &BaseTable() const override;
    const TNVXSQLTable &Table() const override;
    const std::vector<TNVXSQLColumn> &Columns() const override;
    // The serial is the name column: the query by name.
    QString SelectBySerialQuery() const override;
    // Devices has no query by device: an empty text.
    QString SelectByDeviceIdQuery() const override;
    // The position in Table() of the column of that name in any letter case; -1 for none.
    int ColumnIndex(const QString &name) const;

    // 0 DevicesID, 1 serial, 2 connected (derived from the state; never set), 3 lastUpdated,
    // 4 State (set only up to TDeviceState::MaxSettableState).
    QVariant GetValue(const TDeviceState &record, int index) const override;
    void SetValue(TDeviceState &record, int index, const QVariant &value) const override;
};

} // namespace Kestrova::Database

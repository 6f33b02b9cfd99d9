/*
 * Moves kiosk state records to and from the few table columns they use. Two numberings meet here:
 * GetValue and SetValue take positions in the shortened list from Columns(), while ColumnIndex
 * returns positions in the full Table(). They agree up to lastUpdated and differ after it, so an
 * index from one must not be passed to the other.
 */
#include "database/TDeviceStateTable.h"

#include "database/keyvalues.h"
#include "database/tabledefinitions.h"

#include <limits>

namespace Kestrova::Database {

namespace {

// Positions in Columns(): State is 4 here but 5 in Table(), whose column 4 is skipped. The order
// must match the list built in Columns().
enum : int { IdIndex, SerialIndex, ConnectedIndex, LastUpdatedIndex, StateIndex };

} // namespace

const TNVXSQLTable &TDeviceStateTable::BaseTable() const
{
    return DevicesBaseTable();
}

const TNVXSQLTable &TDeviceStateTable::Table() const
{
    return DevicesTable();
}

const std::vector<TNVXSQLColumn> &TDeviceStateTable::Columns() const
{
    // Positions in the current definition; 4 (syncing) and the JSON columns are left out.
    static const std::vector<TNVXSQLColumn> columns = [] {
        // Built once, on the first call; at() throws if the definition has fewer than six columns.
        const std::vector<TNVXSQLColumn> &all = DevicesTable().Columns();
        return std::vector<TNVXSQLColumn>{all.at(0), all.at(1), all.at(2), all.at(3), all.at(5)};
    }();
    return columns;
}

QString TDeviceStateTable::SelectBySerialQuery() const
{
    return SelectByNameQuery();
}

QString TDeviceStateTable::SelectByDeviceIdQuery() const
{
    return QString();
}

int TDeviceStateTable::ColumnIndex(const QString &name) const
{
    const std::vector<TNVXSQLColumn> &columns = Table().Columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].Name().compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QVariant TDeviceStateTable::GetValue(const TDeviceState &record, int index) const
{
    switch (index) {
    case IdIndex:
        return KeyToValue(record.DevicesID());
    case SerialIndex:
        return record.Serial();
    case ConnectedIndex:
        // Computed from the state, so the two saved columns cannot disagree: state 4 gives true,
        // state 0 false.
        return record.IsConnected();
    case LastUpdatedIndex:
        return record.LastUpdated();
    case StateIndex:
        return record.State();
    default:
        return QVariant();
    }
}

void TDeviceStateTable::SetValue(TDeviceState &record, int index, const QVariant &value) const
{
    switch (index) {
    case IdIndex:
        record.SetDevicesID(KeyFromValue(value));
        break;
    case SerialIndex:
        record.SetSerial(value.toString());
        break;
    case LastUpdatedIndex:
        record.SetLastUpdated(value.toDateTime());
        break;
    case StateIndex: {
        // Read wide so that a number beyond int is ignored rather than wrapped into a state.
        const qlonglong state = value.toLongLong();
        // The lower bound keeps the cast within int, since SetState tests only the upper end. A
        // null or non-numeric value reads as 0 and so sets Offline; 6 leaves the record's state
        // unchanged.
        if (state >= std::numeric_limits<int>::min() && state <= TDeviceState::MaxSettableState) {
            record.SetState(int(state));
        }
        break;
    }
    default:
        // connected follows from the state.
        break;
    }
}

} // namespace Kestrova::Database

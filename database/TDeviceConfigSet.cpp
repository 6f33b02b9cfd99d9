/*
 * Follows the references from a kiosk's serial to its configuration row, then to the location,
 * then to the e-mail configuration. An early return hands back the parts read so far.
 */
#include "database/TDeviceConfigSet.h"

#include "database/TDeviceConfigTable.h"
#include "database/TDeviceEmailConfigTable.h"
#include "database/TLocationConfigTable.h"

namespace Kestrova::Database {

TDeviceConfigSet TDeviceConfigSet::Read(TNVXSQLBase &sql, const TDeviceConfigTable &configs,
                                        const TLocationConfigTable &locations,
                                        TDeviceEmailConfigTable &emails, const QString &serial)
{
    TDeviceConfigSet set;
    const TNVXSQLResult config = sql.SelectFirst(configs.SelectBySerialQuery(), {serial});
    // A negative LocationID, such as -1, means no location: the configuration is kept and the
    // chain ends here.
    if (!config.IsOk()
        || !configs.FromRecordMap(TNVXSQLBase::RecordToMap(config.Record()), set.config)
        || set.config.LocationID() < 0) {
        return set;
    }
    const TNVXSQLResult location
        = sql.SelectFirst(locations.SelectByIdQuery(), {qlonglong(set.config.LocationID())});
    if (!location.IsOk()
        || !locations.FromRecordMap(TNVXSQLBase::RecordToMap(location.Record()), set.location)
        || set.location.EmailConfigID() < 0) {
        return set;
    }
    // The record is reset on failure so that nothing the failed read may have put there remains.
    if (!emails.GetById(set.email, set.location.EmailConfigID())) {
        set.email = TDeviceEmailConfig();
    }
    return set;
}

} // namespace Kestrova::Database

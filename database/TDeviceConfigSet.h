#pragma once

#include "database/TDeviceConfig.h"
#include "database/TDeviceEmailConfig.h"
#include "database/TLocationConfig.h"

#include <QMetaType>
#include <QString>

class TNVXSQLBase;

namespace Kestrova::Database {

class TDeviceConfigTable;
class TDeviceEmailConfigTable;
class TLocationConfigTable;

// One kiosk's whole configuration: its DeviceConfigs row, its location and the location's
// e-mail configuration, each empty when it is not there.
struct TDeviceConfigSet
{
    TDeviceConfig config;
    TLocationConfig location;
    TDeviceEmailConfig email;

    // Reads the set of the kiosk with that serial through the tables of one database
    // connection: each part only when the one before it was read and names the next. A step
    // that finds nothing leaves the later parts empty; no error is reported.
    static TDeviceConfigSet Read(TNVXSQLBase &sql, const TDeviceConfigTable &configs,
                                 const TLocationConfigTable &locations,
                                 TDeviceEmailConfigTable &emails, const QString &serial);
};

} // namespace Kestrova::Database

Q_DECLARE_METATYPE(Kestrova::Database::TDeviceConfigSet)

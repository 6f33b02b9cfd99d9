#pragma once

#include <QMap>
#include <QStringList>

namespace Kestrova {

// File-name patterns of kiosk firmware images by platform type, built once on first use.
const QMap<qint32, QStringList> &FirmwarePatternsMap();
// A copy of the type's patterns; an empty list for a type the table does not hold.
QStringList FirmwarePatterns(qint32 platformType);

} // namespace Kestrova

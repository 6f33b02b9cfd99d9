/*
 * Looks up the file-name patterns of a platform type in a function-local static map, which C++
 * builds on the first call and every later call shares.
 */
#include "records/firmwarepatterns.h"

namespace Kestrova {

const QMap<qint32, QStringList> &FirmwarePatternsMap()
{
    static const QMap<qint32, QStringList> patterns = {
        {0, {QString()}},
        {1, {QStringLiteral("KVFK6X*.S19")}},
        {2, {QStringLiteral("KVFSIM*"), QStringLiteral("KVHSIM*")}},
        {3, {QStringLiteral("KVFK60*.S19"), QStringLiteral("KVHK60*.S19")}},
        {4, {QStringLiteral("KVFIMX*.S19"), QStringLiteral("KVHIMX*.S19")}},
    };
    return patterns;
}

QStringList FirmwarePatterns(qint32 platformType)
{
    return FirmwarePatternsMap().value(platformType);
}

} // namespace Kestrova

/*
 * Compares access levels by their most privileged bit and turns the kiosk's level names into those
 * bits.
 */
#include "comms/accesslevel.h"

#include "records/configitemlimits.h"

namespace Kestrova {

namespace {

// Higher is more privileged; 0 for a level with none of the four bits.
int Rank(int level)
{
    const quint32 bits = static_cast<quint32>(level);
    // Tested from the most privileged bit down, so a level with several bits counts as its
    // highest: 0x41 ranks 4 as factory, not 2 as service.
    if (bits & kAccessFactory)
        return 4;
    if (bits & kAccessDistributor)
        return 3;
    if (bits & kAccessService)
        return 2;
    if (bits & kAccessBasic)
        return 1;
    return 0;
}

} // namespace

int EffectiveAccessLevel(int settingsLevel, int grantedLevel)
{
    if (grantedLevel == kNoGrantedAccessLevel)
        return settingsLevel;
    // Equal ranks keep the settings' level; a granted 0 ranks below the four named levels.
    return Rank(grantedLevel) < Rank(settingsLevel) ? grantedLevel : settingsLevel;
}

int AccessLevelFromName(const QString &name)
{
    if (name == QLatin1String("factory"))
        return int(kAccessFactory);
    if (name == QLatin1String("distributor"))
        return int(kAccessDistributor);
    if (name == QLatin1String("service"))
        return int(kAccessService);
    if (name == QLatin1String("basic"))
        return int(kAccessBasic);
    return 0;
}

} // namespace Kestrova

#include "comms/accesslevel.h"

#include "records/configitemlimits.h"

namespace Kestrova {

namespace {

// Higher is more privileged; 0 for a level with none of the four bits.
int Rank(int level)
{
    const quint32 bits = static_cast<quint32>(level);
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
    return Rank(grantedLevel) < Rank(settingsLevel) ? grantedLevel : settingsLevel;
}

} // namespace Kestrova

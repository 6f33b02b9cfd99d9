#pragma once

#include <QString>

namespace Kestrova {

// The kiosk has granted no level yet (no login since the link opened).
constexpr int kNoGrantedAccessLevel = -1;

// The level that gates what a request may change: the less privileged of the level the link
// settings ask for and the level the kiosk granted at login (factory 0x01 > distributor 0x08 >
// service 0x40 > basic 0x80 > none). A level's rank is that of its most privileged bit. Without
// a granted level it is the settings' level.
int EffectiveAccessLevel(int settingsLevel, int grantedLevel = kNoGrantedAccessLevel);

// The level the kiosk's login reply names: "factory" 1, "distributor" 8, "service" 64, "basic"
// 128, matched exactly; any other name, "none" and the empty text included, grants 0.
int AccessLevelFromName(const QString &name);

} // namespace Kestrova

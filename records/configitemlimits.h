#pragma once

#include <QtGlobal>

namespace Kestrova {

// The kiosk's configuration items are numbered 0 to 126; 127 names no item.
constexpr quint32 kConfigItemCount = 127;
constexpr quint32 kNoConfigItem = 127;

// Access levels of the kiosk login, tested bit by bit.
constexpr quint32 kAccessFactory = 0x01;
constexpr quint32 kAccessDistributor = 0x08;
constexpr quint32 kAccessService = 0x40;
constexpr quint32 kAccessBasic = 0x80;

// Fixed limits of each item; 0 for an index above 126.
quint32 ConfigItemDefault(quint32 index);
quint32 ConfigItemMinimum(quint32 index);
quint32 ConfigItemMaximum(quint32 index);

// True when the index names an item and minimum <= value <= maximum, compared unsigned.
bool IsConfigValueInRange(quint32 index, quint32 value);

// The item-39 option bits that a login at this access level may change.
quint32 ConfigFlagsMaskForLevel(quint32 level);

} // namespace Kestrova

#pragma once

#include <cstdint>

namespace Kestrova {

// The constants of the kiosk's login challenge. They must equal the kiosk firmware's; the
// utility reads them from its settings (group "comms"). The defaults are placeholders, not the
// firmware's values: logging in to a real kiosk needs them set.
struct TLoginConstants
{
    uint16_t factoryOffset = 0;
    uint16_t factoryMultiplier = 1;
    uint16_t factoryMask = 0;
    uint16_t pinOffset = 0;
    uint16_t keyOffset = 0;
};

// The answer to the kiosk's key at the factory access level:
// ((key - factory offset) x factory multiplier) XOR factory mask, all modulo 65536.
uint16_t LoginKeyTransform(uint16_t key, const TLoginConstants &constants);

// ((PIN - PIN offset) modulo 65536) x (key + key offset), the sum kept whole (17 bits) and the
// product taken modulo 2^32. Its low 16 bits answer the key at the other access levels.
uint32_t LoginAnswer(uint16_t pin, uint16_t key, const TLoginConstants &constants);

// LoginAnswer with its low 16 bits XOR-ed with the mix; the upper 16 bits unchanged.
uint32_t LoginAnswerMixed(uint16_t pin, uint16_t key, uint16_t mix,
                          const TLoginConstants &constants);

} // namespace Kestrova

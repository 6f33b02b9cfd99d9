#include "foundation/loginanswer.h"

namespace Kestrova {

// Every step runs in unsigned 32-bit arithmetic: 16-bit operands would be promoted to int, and
// their products overflow it.

uint16_t LoginKeyTransform(uint16_t key, const TLoginConstants &constants)
{
    const uint32_t shifted = (uint32_t(key) - constants.factoryOffset) & 0xFFFFu;
    const uint32_t product = (shifted * constants.factoryMultiplier) & 0xFFFFu;
    return uint16_t(product ^ constants.factoryMask);
}

uint32_t LoginAnswer(uint16_t pin, uint16_t key, const TLoginConstants &constants)
{
    const uint32_t a = (uint32_t(pin) - constants.pinOffset) & 0xFFFFu;
    const uint32_t b = uint32_t(key) + constants.keyOffset;
    return a * b;
}

uint32_t LoginAnswerMixed(uint16_t pin, uint16_t key, uint16_t mix,
                          const TLoginConstants &constants)
{
    return LoginAnswer(pin, key, constants) ^ uint32_t(mix);
}

} // namespace Kestrova

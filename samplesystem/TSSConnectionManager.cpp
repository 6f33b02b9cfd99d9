/*
 * Registers TCommsDeviceInfo under its short and its qualified name, so queued signals can carry
 * it under either spelling.
 */
#include "samplesystem/TSSConnectionManager.h"

namespace Kestrova {
namespace Utility {

TSSConnectionManager::TSSConnectionManager(SS::TSSClock &clock, QObject *parent)
    : QObject(parent), clock(clock)
{
    qRegisterMetaType<TCommsDeviceInfo>("TCommsDeviceInfo");
    qRegisterMetaType<TCommsDeviceInfo>("Kestrova::Utility::TCommsDeviceInfo");
}

} // namespace Utility
} // namespace Kestrova

/*
 * Maps a port's USB ids to a device kind and compares two device records, which the USB connection
 * manager uses to recognise a change.
 */
#include "samplesystem/TCommsDeviceInfo.h"

namespace Kestrova {
namespace Utility {

int TCommsDeviceInfo::KindOfPort(const TSerialPortInfo &port)
{
    if (port.vendorIdentifier() != VendorId)
        return Unknown;
    switch (port.productIdentifier()) {
    case KioskProductId:
        return Kiosk;
    case SampleSystemProductId:
        return SampleSystem;
    case SampleSystemBootloaderProductId:
        return SampleSystemBootloader;
    default:
        return Unknown;
    }
}

bool TCommsDeviceInfo::SameDevice(const TCommsDeviceInfo &other) const
{
    // A module that returns in another mode differs here, which lets a restart be noticed.
    return kind == other.kind && mode == other.mode && firmwareVersion == other.firmwareVersion
           && bootloaderVersion == other.bootloaderVersion;
}

} // namespace Utility
} // namespace Kestrova

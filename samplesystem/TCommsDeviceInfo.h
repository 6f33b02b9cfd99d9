#pragma once

#include "comms/TSerialPortInfo.h"

#include <QMetaType>
#include <QString>

namespace Kestrova {
namespace Utility {

// What is attached to the sample-system USB link: the port, the kind from its USB product id,
// the mode the module reports (2 firmware, 3 bootloader) and its version texts. The no-device
// record has no port, kind and mode 4 and empty texts.
struct TCommsDeviceInfo
{
    enum Kind {
        Kiosk = 0,
        KioskBootloader = 1,
        SampleSystem = 2,
        SampleSystemBootloader = 3,
        Unknown = 4,
    };

    static constexpr quint16 VendorId = 0x145A;
    static constexpr quint16 KioskProductId = 0x2002;
    static constexpr quint16 SampleSystemProductId = 0x2003;
    static constexpr quint16 SampleSystemBootloaderProductId = 0x2004;

    TSerialPortInfo port;
    int kind = Unknown;
    int mode = Unknown;
    QString firmwareVersion;
    QString bootloaderVersion;

    // The kind a port's USB ids stand for; Unknown for any other.
    static int KindOfPort(const TSerialPortInfo &port);
    // Same kind, mode and texts; the port is not compared.
    bool SameDevice(const TCommsDeviceInfo &other) const;
};

} // namespace Utility
} // namespace Kestrova

Q_DECLARE_METATYPE(Kestrova::Utility::TCommsDeviceInfo)

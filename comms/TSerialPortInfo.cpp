/*
 * Builds a port record either by copying what Qt reports for a listed port or by deriving name and
 * location from one string, where the rest keeps its defaults unless the caller adds USB
 * identifiers.
 */
#include "comms/TSerialPortInfo.h"

namespace Kestrova {

TSerialPortInfo::TSerialPortInfo(const QSerialPortInfo &info)
    : name(info.portName()),
      location(info.systemLocation()),
      descriptionText(info.description()),
      manufacturerText(info.manufacturer()),
      serial(info.serialNumber()),
      hasIds(info.hasVendorIdentifier() && info.hasProductIdentifier()),
      vendor(info.vendorIdentifier()),
      product(info.productIdentifier())
{
}

TSerialPortInfo::TSerialPortInfo(const QString &nameOrPath)
{
    // As QSerialPort names a port: "/dev/" is the folder of plain names, any other path stays.
    const QString devices = QStringLiteral("/dev/");
    // Tested before the plain "/" case, which would match too and leave the folder in the name:
    // "/dev/ttyS0" gives the name "ttyS0" and keeps the full path as location.
    if (nameOrPath.startsWith(devices)) {
        name = nameOrPath.mid(devices.size());
        location = nameOrPath;
    } else if (nameOrPath.startsWith(QLatin1Char('/')) || nameOrPath.startsWith(QLatin1String("./"))
               || nameOrPath.startsWith(QLatin1String("../"))) {
        name = location = nameOrPath;
    } else {
        name = nameOrPath;
        location = devices + nameOrPath;
    }
}

TSerialPortInfo::TSerialPortInfo(const QString &nameOrPath, quint16 vendorId, quint16 productId,
                                 const QString &serialNumber)
    : TSerialPortInfo(nameOrPath)
{
    serial = serialNumber;
    hasIds = true;
    vendor = vendorId;
    product = productId;
}

} // namespace Kestrova

/*
 * Holds the connection settings as a plain value that is filled by one of three constructors and
 * adjusted by setters. Each setter returns the object itself, so calls can be chained. No setter
 * checks its value or touches the link type on another's behalf.
 */
#include "comms/TCommsManagerSettings.h"

#include "foundation/filesandhosts.h"

namespace Kestrova {

TCommsManagerSettings::TCommsManagerSettings(int accessLevel, const QString &userPin, int linkType)
    : linkType(linkType), host(DefaultDeviceAddress()), userPin(userPin), accessLevel(accessLevel)
{
}

// The one constructor that takes a port; after the other two it stays at 26000.
TCommsManagerSettings::TCommsManagerSettings(int accessLevel, const QString &userPin,
                                             const QString &host, quint16 port, int auxValue)
    : linkType(LinkEthernet),
      host(host),
      port(port),
      auxValue(auxValue),
      userPin(userPin),
      accessLevel(accessLevel)
{
}

TCommsManagerSettings::TCommsManagerSettings(int accessLevel, const QString &userPin,
                                             const QString &serialPortName)
    : linkType(LinkUsb),
      host(DefaultDeviceAddress()),
      serialPortName(serialPortName),
      userPin(userPin),
      accessLevel(accessLevel)
{
}

TCommsManagerSettings &TCommsManagerSettings::SetLinkType(int type)
{
    linkType = type;
    return *this;
}

TCommsManagerSettings &TCommsManagerSettings::SetSerialPortName(const QString &name)
{
    serialPortName = name;
    return *this;
}

TCommsManagerSettings &TCommsManagerSettings::SetUserPin(const QString &pin)
{
    userPin = pin;
    return *this;
}

TCommsManagerSettings &TCommsManagerSettings::SetAccessLevel(int level)
{
    accessLevel = level;
    return *this;
}

// A port set earlier is not kept when the text gives none: after 5000, such a text puts the port
// back to 26000. The link type stays as it was.
TCommsManagerSettings &TCommsManagerSettings::SetHostAndPort(const QString &text)
{
    quint16 given = 0;
    if (SplitHostPort(text, host, given))
        port = given;
    else
        port = DefaultPort;
    return *this;
}

} // namespace Kestrova

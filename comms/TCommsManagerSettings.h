#pragma once

#include <QMetaType>
#include <QString>

namespace Kestrova {

// How the kiosk is reached and who logs in: the link type (0 USB, 1 COM port, 2 Ethernet), the
// host and TCP port of an Ethernet kiosk, the serial port of the other two, the user's PIN and
// the access level asked for (bits: 1 factory, 8 distributor, 64 service, 128 basic).
class TCommsManagerSettings
{
public:
    enum : int {
        LinkUsb = 0,
        LinkComPort = 1,
        LinkEthernet = 2,
    };
    static constexpr quint16 DefaultPort = 26000;

    explicit TCommsManagerSettings(int accessLevel = 128, const QString &userPin = QString(),
                                   int linkType = LinkComPort);
    TCommsManagerSettings(int accessLevel, const QString &userPin, const QString &host,
                          quint16 port, int auxValue);
    TCommsManagerSettings(int accessLevel, const QString &userPin, const QString &serialPortName);

    int LinkType() const { return linkType; }
    QString Host() const { return host; }
    quint16 Port() const { return port; }
    int AuxValue() const { return auxValue; }
    QString SerialPortName() const { return serialPortName; }
    QString UserPin() const { return userPin; }
    int AccessLevel() const { return accessLevel; }

    TCommsManagerSettings &SetLinkType(int type);
    TCommsManagerSettings &SetSerialPortName(const QString &name);
    TCommsManagerSettings &SetUserPin(const QString &pin);
    TCommsManagerSettings &SetAccessLevel(int level);
    // "host" or "host:port"; without a port that reads as a number the port is 26000.
    TCommsManagerSettings &SetHostAndPort(const QString &text);

private:
    int linkType = LinkComPort;
    // The default device address until one is set.
    QString host;
    quint16 port = DefaultPort;
    int auxValue = 0;
    QString serialPortName;
    QString userPin;
    int accessLevel = 128;
};

} // namespace Kestrova

Q_DECLARE_METATYPE(Kestrova::TCommsManagerSettings)

#pragma once

#include <QList>
#include <QMetaType>
#include <QSerialPortInfo>
#include <QString>

namespace Kestrova {

// One serial port as the port list shows it. It stands in for QSerialPortInfo, whose USB vendor
// and product identifiers only the system's list can fill in, so that a list can also be made
// by hand; the accessors keep QSerialPortInfo's names.
class TSerialPortInfo
{
public:
    TSerialPortInfo() = default;
    explicit TSerialPortInfo(const QSerialPortInfo &info);
    // A port by name ("ttyUSB0") or by path ("/dev/ttyUSB0"), with or without USB identifiers.
    explicit TSerialPortInfo(const QString &nameOrPath);
    TSerialPortInfo(const QString &nameOrPath, quint16 vendorId, quint16 productId,
                    const QString &serialNumber = QString());

    QString portName() const { return name; }
    QString systemLocation() const { return location; }
    QString description() const { return descriptionText; }
    QString manufacturer() const { return manufacturerText; }
    QString serialNumber() const { return serial; }
    bool hasVendorIdentifier() const { return hasIds; }
    bool hasProductIdentifier() const { return hasIds; }
    // 0 for a port without USB identifiers.
    quint16 vendorIdentifier() const { return vendor; }
    quint16 productIdentifier() const { return product; }

private:
    QString name;
    QString location;
    QString descriptionText;
    QString manufacturerText;
    QString serial;
    bool hasIds = false;
    quint16 vendor = 0;
    quint16 product = 0;
};

} // namespace Kestrova

Q_DECLARE_METATYPE(Kestrova::TSerialPortInfo)
Q_DECLARE_METATYPE(QList<Kestrova::TSerialPortInfo>)

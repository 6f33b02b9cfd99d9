/*
 * Moves a kiosk's network settings between numeric configuration items and the JSON object kept
 * for the device. Both loaders fill the same public fields, and the JSON path ends in the validity
 * test, while a caller of the item path has to ask for it. A null address stands for one that is
 * absent or unusable, so bad text leaves a gap instead of stopping a load.
 */
#include "records/TNetworkConfig.h"

#include "records/TConfigItems.h"
#include "records/kioskitems.h"

#include <QJsonValue>

namespace Kestrova {

namespace {

// A null address has no IPv4 protocol, so it fails here too.
bool IsIpv4(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol;
}

// Null becomes empty text, which AddressFromText turns back into null.
QString AddressText(const QHostAddress &address)
{
    return address.isNull() ? QString() : address.toString();
}

QHostAddress AddressFromText(const QString &text)
{
    QHostAddress address;
    // setAddress also accepts IPv6 text, hence the second test.
    if (!address.setAddress(text) || !IsIpv4(address))
        return QHostAddress();
    return address;
}

} // namespace

TNetworkConfig TNetworkConfig::FromConfigItems(const TConfigItems &items)
{
    TNetworkConfig config;
    // The items hold each address with its first octet in the most significant byte.
    config.ip = QHostAddress(items.Value(ItemIPAddress));
    // In that byte order 0xFFFFFF00 becomes 255.255.255.0.
    config.subnet = QHostAddress(items.Value(ItemIPSubnet));
    config.gateway = QHostAddress(items.Value(ItemIPGateway));
    config.dns = QHostAddress(items.Value(ItemIPDNS));
    config.port = quint16(items.Value(ItemIPPort));
    config.dhcp = items.DynamicIP();
    return config;
}

bool TNetworkConfig::IsValid() const
{
    // The addresses are required even when dhcp is set.
    return IsIpv4(ip) && IsIpv4(subnet) && IsIpv4(gateway) && port != 0;
}

QJsonObject TNetworkConfig::ToJson() const
{
    return QJsonObject{
        {QStringLiteral("ip"), AddressText(ip)},
        {QStringLiteral("subnet"), AddressText(subnet)},
        {QStringLiteral("gateway"), AddressText(gateway)},
        {QStringLiteral("dns"), AddressText(dns)},
        {QStringLiteral("port"), int(port)},
        {QStringLiteral("dhcp"), dhcp},
    };
}

bool TNetworkConfig::FromJson(const QJsonObject &object)
{
    ip = AddressFromText(object.value(QStringLiteral("ip")).toString());
    subnet = AddressFromText(object.value(QStringLiteral("subnet")).toString());
    gateway = AddressFromText(object.value(QStringLiteral("gateway")).toString());
    dns = AddressFromText(object.value(QStringLiteral("dns")).toString());
    // Only the low 16 bits stay: 65616 becomes 80, and 65536 becomes 0, which IsValid refuses.
    port = quint16(quint32(object.value(QStringLiteral("port")).toInt()));
    dhcp = object.value(QStringLiteral("dhcp")).toBool(false);
    return IsValid();
}

QString TNetworkConfig::TableName()
{
    return QStringLiteral("Devices");
}

QString TNetworkConfig::ColumnName()
{
    return QStringLiteral("Network");
}

} // namespace Kestrova

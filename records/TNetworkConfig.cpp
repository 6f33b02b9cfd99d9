#include "records/TNetworkConfig.h"

#include "records/TConfigItems.h"

#include <QJsonValue>

namespace Kestrova {

namespace {

// Configuration items that hold the network settings.
constexpr quint32 kIpItem = 67;
constexpr quint32 kSubnetItem = 68;
constexpr quint32 kGatewayItem = 69;
constexpr quint32 kPortItem = 83;
constexpr quint32 kDnsItem = 99;
constexpr quint32 kOptionsItem = 39;
constexpr quint32 kDhcpFlag = 0x08000000;

bool IsIpv4(const QHostAddress& address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol;
}

QString AddressText(const QHostAddress& address)
{
    return address.isNull() ? QString() : address.toString();
}

QHostAddress AddressFromText(const QString& text)
{
    QHostAddress address;
    if (!address.setAddress(text) || !IsIpv4(address))
        return QHostAddress();
    return address;
}

}  // namespace

TNetworkConfig TNetworkConfig::FromConfigItems(const TConfigItems& items)
{
    TNetworkConfig config;
    // The items hold each address with its first octet in the most significant byte.
    config.ip = QHostAddress(items.Value(kIpItem));
    config.subnet = QHostAddress(items.Value(kSubnetItem));
    config.gateway = QHostAddress(items.Value(kGatewayItem));
    config.dns = QHostAddress(items.Value(kDnsItem));
    config.port = quint16(items.Value(kPortItem));
    config.dhcp = (items.Value(kOptionsItem) & kDhcpFlag) == kDhcpFlag;
    return config;
}

bool TNetworkConfig::IsValid() const
{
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

bool TNetworkConfig::FromJson(const QJsonObject& object)
{
    ip = AddressFromText(object.value(QStringLiteral("ip")).toString());
    subnet = AddressFromText(object.value(QStringLiteral("subnet")).toString());
    gateway = AddressFromText(object.value(QStringLiteral("gateway")).toString());
    dns = AddressFromText(object.value(QStringLiteral("dns")).toString());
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

}  // namespace Kestrova

#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QString>

namespace Kestrova {

class TConfigItems;

// The kiosk's network settings, kept as JSON in the "Network" column of its Devices row.
class TNetworkConfig
{
public:
    static TNetworkConfig FromConfigItems(const TConfigItems &items);

    // IPv4 address, subnet and gateway, and a port other than 0; the DNS server is not tested.
    bool IsValid() const;
    QJsonObject ToJson() const;
    // Reads the JSON form; an empty or malformed address reads as a null one. Returns IsValid.
    bool FromJson(const QJsonObject &object);

    static QString TableName();
    static QString ColumnName();

    QHostAddress ip;
    QHostAddress subnet;
    QHostAddress gateway;
    QHostAddress dns;
    quint16 port = 0;
    bool dhcp = false;
};

} // namespace Kestrova

#pragma once

#include <QByteArray>

namespace Kestrova {

// The kiosk's hardware platform, from its reply to "diagnostics.cgi?platform".
class TPlatform
{
public:
    // Reads the reply body; true when the reply was well-formed and reported success. A type
    // outside 0 to 4 reads as 0 and leaves the record invalid.
    bool ParseXml(const QByteArray &body);

    qint32 type = 0;
    qint32 revision = 0;
    bool valid = false;
};

} // namespace Kestrova

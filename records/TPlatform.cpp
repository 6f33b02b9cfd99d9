/*
 * Reads the hardware type and revision from the kiosk's XML reply into fields cleared beforehand,
 * so nothing survives from an earlier reply.
 */
#include "records/TPlatform.h"

#include "records/TXmlReplyReader.h"

namespace Kestrova {

namespace {
constexpr qint32 kHighestPlatformType = 4;
}

bool TPlatform::ParseXml(const QByteArray &body)
{
    type = 0;
    revision = 0;
    valid = false;

    TXmlReplyReader reader(body);
    while (reader.ReadNextElement()) {
        if (!reader.HasValue())
            continue;
        if (reader.IsNamed(QLatin1String("type")))
            type = reader.IntValue();
        else if (reader.IsNamed(QLatin1String("revision")))
            revision = reader.IntValue();
    }

    // A successful reply with type 7 returns true, yet leaves type 0 and valid false.
    const bool typeKnown = type >= 0 && type <= kHighestPlatformType;
    if (!typeKnown)
        type = 0;
    if (!reader.IsSuccessful())
        return false;
    valid = typeKnown;
    return true;
}

} // namespace Kestrova

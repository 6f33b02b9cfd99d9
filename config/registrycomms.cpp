#include "config/registrycomms.h"

#include "comms/TCommsConnectionManager.h"
#include "comms/singletonregistry.h"

#include <QRegularExpression>

namespace Kestrova::Utility {

std::shared_ptr<TCommsAPI> RegistryComms()
{
    return GetCommsManager();
}

bool IsFileSerial(const QString &serial)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{8}$"));
    return digits.match(serial).hasMatch();
}

} // namespace Kestrova::Utility

#include "config/registrycomms.h"

#include "comms/TCommsConnectionManager.h"
#include "comms/singletonregistry.h"

#include <QRegularExpression>

namespace Kestrova::Utility {

std::shared_ptr<TCommsAPI> RegistryComms()
{
    return GetCommsManager();
}

TStatus RegistryStatus()
{
    const auto manager = GetCommsManager();
    return manager ? manager->Status() : TStatus();
}

TDiagnostics RegistryDiagnostics()
{
    const auto manager = GetCommsManager();
    return manager ? manager->Diagnostics() : TDiagnostics();
}

bool IsFileSerial(const QString &serial)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{8}$"));
    return digits.match(serial).hasMatch();
}

} // namespace Kestrova::Utility

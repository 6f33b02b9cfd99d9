#pragma once

#include "records/TDiagnostics.h"
#include "records/TStatus.h"

#include <QString>

#include <functional>
#include <memory>

namespace Kestrova {
class TCommsAPI;
}

namespace Kestrova::Utility {

// The latest polled status of a kiosk, asked for when an editor needs the kiosk's serial.
using TStatusSource = std::function<TStatus()>;

// The request catalogue of the registry's connection manager for the duration of one
// operation; empty when there is no manager.
std::shared_ptr<TCommsAPI> RegistryComms();
// The connection manager's latest polled status; an empty record without one.
TStatus RegistryStatus();
// The connection manager's latest polled diagnostics (the kiosk's firmware); empty without one.
TDiagnostics RegistryDiagnostics();

// Eight decimal digits: the serials that may name a proposed file.
bool IsFileSerial(const QString &serial);

} // namespace Kestrova::Utility

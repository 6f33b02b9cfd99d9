#pragma once

#include "comms/TCommsConnectionManager.h"

#include <QString>

#include <functional>
#include <memory>

namespace Kestrova::Utility {

// The latest polled status of a kiosk, asked for when an editor needs the kiosk's serial.
using TStatusSource = std::function<TStatus()>;

// The request catalogue of the registry's connection manager for the duration of one
// operation; empty when there is no manager.
std::shared_ptr<TCommsAPI> RegistryComms();

// Eight decimal digits: the serials that may name a proposed file.
bool IsFileSerial(const QString &serial);

} // namespace Kestrova::Utility

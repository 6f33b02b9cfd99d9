#pragma once

#include <QString>

namespace Kestrova::Utility {

// Eight decimal digits: the serials that may name a proposed file.
bool IsFileSerial(const QString &serial);

} // namespace Kestrova::Utility

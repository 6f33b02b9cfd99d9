#pragma once

#include "foundation/loginanswer.h"

namespace Kestrova {

// The login constants shared with the kiosk's firmware: the settings "comms/login*" of the
// program's settings object, or the built-in defaults while none is registered.
TLoginConstants KioskLoginConstants();

} // namespace Kestrova

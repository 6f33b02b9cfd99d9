#pragma once

#include "foundation/TUnitsOfMeasure.h"

namespace Kestrova::Database {

// How a stored DeviceLogs row becomes a log row. A default-made value is what the log store
// uses for itself: results in "g/210L", PINs left as stored.
struct TLogRowOptions
{
    // The unit every produced row is given.
    TUnitsOfMeasure units{10};
    // Replace the PIN of a subject test by the user's names.
    bool lookUpUserNames = false;
    // When the lookup finds no user, write "Unknown" instead of the PIN.
    bool unknownWhenMissing = true;
};

} // namespace Kestrova::Database

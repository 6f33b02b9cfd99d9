/*
 * Looks up the login constants afresh on each call, so a settings object registered later takes
 * effect.
 */
#include "comms/loginconstants.h"

#include "comms/singletonregistry.h"
#include "foundation/TKVUSettings.h"

namespace Kestrova {

TLoginConstants KioskLoginConstants()
{
    const std::shared_ptr<TKVUSettings> settings = GetSettings();
    return settings ? settings->LoginConstants() : TLoginConstants();
}

} // namespace Kestrova

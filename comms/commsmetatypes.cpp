/*
 * Makes the link's record types known to Qt by name, once per process, so that queued signals and
 * slots can copy them between threads.
 */
#include "comms/commsmetatypes.h"

#include "comms/TCommsCommand.h"
#include "comms/TCommsCommandLong.h"
#include "comms/TCommsManagerResult.h"
#include "comms/TCommsManagerSettings.h"
#include "comms/TCommsReply.h"

#include <QMetaType>

namespace Kestrova {

void RegisterCommsMetaTypes()
{
    // Each call also registers the type under its own name, "Kestrova::...".
    static const bool registered = [] {
        // The short names are needed because Qt looks up a queued argument's type by the text
        // written in the signal or slot signature.
        qRegisterMetaType<TCommsManagerSettings>("TCommsManagerSettings");
        qRegisterMetaType<TCommsCommand>("TCommsCommand");
        qRegisterMetaType<TCommsReply>("TCommsReply");
        qRegisterMetaType<TCommsCommandLong>("TCommsCommandLong");
        qRegisterMetaType<TCommsManagerCompleteCallback>("TCommsManagerCompleteCallback");
        qRegisterMetaType<TCommsManagerResult>("TCommsManagerResult");
        return true;
    }();
    (void)registered;
}

} // namespace Kestrova

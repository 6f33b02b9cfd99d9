/*
 * Wraps a connection manager as a link plus three callbacks, and finds the manager again from that
 * link. Each callback locks a weak pointer per call and falls back to an empty record or false
 * once the manager is gone.
 */
#include "comms/TKioskContext.h"

#include "comms/TCommsConnectionManager.h"

namespace Kestrova {

TKioskContext TKioskContext::Of(const std::shared_ptr<TCommsConnectionManager> &manager)
{
    TKioskContext kiosk;
    if (!manager)
        return kiosk;
    // The link holds the manager; the sources only follow it.
    const std::weak_ptr<TCommsConnectionManager> source = manager;
    kiosk.comms = manager;
    kiosk.status = [source] {
        const auto held = source.lock();
        return held ? held->Status() : TStatus();
    };
    kiosk.diagnostics = [source] {
        const auto held = source.lock();
        return held ? held->Diagnostics() : TDiagnostics();
    };
    kiosk.logsPending = [source] {
        const auto held = source.lock();
        return held && held->LogsPending();
    };
    return kiosk;
}

// The cast pointer shares ownership with comms, so the result keeps the link alive without a
// second reference count.
std::shared_ptr<TCommsConnectionManager> TKioskContext::Manager() const
{
    auto *manager = qobject_cast<TCommsConnectionManager *>(comms.get());
    return manager ? std::shared_ptr<TCommsConnectionManager>(comms, manager) : nullptr;
}

} // namespace Kestrova

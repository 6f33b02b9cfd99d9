#pragma once

#include "records/TDiagnostics.h"
#include "records/TStatus.h"

#include <functional>
#include <memory>

namespace Kestrova {

class TCommsAPI;
class TCommsConnectionManager;

// The kiosk a page works with: the link its requests go through and the sources of the link's
// latest polled status and diagnostics and of whether logs are waiting. The main window takes it
// once from the connection manager and hands it to every page; a test hands a page its own link
// and sources the same way. Copies share the link.
struct TKioskContext
{
    using TStatusSource = std::function<TStatus()>;
    using TDiagnosticsSource = std::function<TDiagnostics()>;
    using TLogsPendingSource = std::function<bool()>;

    // No kiosk, or a plain link with the sources of its facts (none: empty records, nothing
    // pending).
    TKioskContext(std::shared_ptr<TCommsAPI> link = nullptr, TStatusSource statusSource = {},
                  TDiagnosticsSource diagnosticsSource = {},
                  TLogsPendingSource logsPendingSource = {})
        : comms(std::move(link)),
          status(std::move(statusSource)),
          diagnostics(std::move(diagnosticsSource)),
          logsPending(std::move(logsPendingSource))
    {
    }

    std::shared_ptr<TCommsAPI> comms;
    TStatusSource status;
    TDiagnosticsSource diagnostics;
    TLogsPendingSource logsPending;

    // The connection manager's link with its own polled records and pending logs; an empty
    // context without a manager.
    static TKioskContext Of(const std::shared_ptr<TCommsConnectionManager> &manager);

    // The connection manager behind the link, with its login, access level and the signals of
    // its logins, disconnections and polls; empty for a plain link.
    std::shared_ptr<TCommsConnectionManager> Manager() const;

    // The latest records and pending flag; empty records and false without a source.
    TStatus Status() const { return status ? status() : TStatus(); }
    TDiagnostics Diagnostics() const { return diagnostics ? diagnostics() : TDiagnostics(); }
    bool LogsPending() const { return logsPending && logsPending(); }
};

} // namespace Kestrova

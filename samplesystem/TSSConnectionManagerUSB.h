#pragma once

#include "samplesystem/TSSConnectionManager.h"

#include <memory>

namespace Kestrova {

class TNVXRS232Comms;

namespace Utility {

// The module's own USB serial port (vendor 0x145A, product 0x2003 in its firmware, 0x2004 in
// its bootloader). Every change of the port list leads to one check, which finds the module,
// opens its port and identifies it with commands 0xB7, 0xC8 and, in its firmware, 0xB4.
class TSSConnectionManagerUSB : public TSSConnectionManager
{
    Q_OBJECT

public:
    // clock: none for the system clock.
    explicit TSSConnectionManagerUSB(QObject *parent = nullptr, SS::TSSClock *clock = nullptr);
    ~TSSConnectionManagerUSB() override;

    SS::Comms::tComms &GetComms() override { return *comms; }
    TNVXRS232Comms &Port() { return *port; }

    // The whole scan, open and identification; run at every change of the port list.
    void CheckConnection();

    // For a window that is closing: the port list is no longer watched, every request to the
    // module ends at once and the port is closed, free for another window.
    void Release();
    bool Released() const { return released; }

private:
    void CheckOnce();

    std::unique_ptr<TNVXRS232Comms> port;
    std::unique_ptr<SS::Comms::tComms> comms;
    bool checking = false;
    bool checkAgain = false;
    bool released = false;
};

} // namespace Utility
} // namespace Kestrova

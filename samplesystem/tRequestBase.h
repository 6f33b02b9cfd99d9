#pragma once

#include "samplesystem/tFrame.h"

namespace Kestrova {
namespace SS {
namespace Comms {
namespace Request {

// One request to the module. It lives in the submitter's storage; the engine only holds its
// address while it is queued or served, writes the reply frame and the status, then forgets it.
struct tRequestBase
{
    enum Status : quint8 {
        Pending = 0,
        Replied = 1,
        NotSent = 2,    // no valid check, or a write failed
        NoReply = 3,    // no complete frame after the third send
        WrongReply = 4, // reserved; the engine never sets it
        ErrorReply = 5, // reply payload byte 0 is 0xFF
    };

    tFrame frame;
    quint8 status = Pending;
};

} // namespace Request
} // namespace Comms
} // namespace SS
} // namespace Kestrova

#pragma once

#include <condition_variable>
#include <mutex>

namespace Kestrova {

// The command manager's lock: a single permit that one thread takes and any thread may return,
// since a request takes it in the caller's thread and the communication thread returns it when
// the request has ended. It is not re-entrant.
class TCommsManagerLock
{
public:
    TCommsManagerLock() = default;
    TCommsManagerLock(const TCommsManagerLock &) = delete;
    TCommsManagerLock &operator=(const TCommsManagerLock &) = delete;

    // Waits at most timeoutMs for the permit (0 or less: does not wait); true when taken.
    bool TryTake(int timeoutMs = 0);
    // Returns the permit. Returning a permit that is not out changes nothing.
    void Release();

private:
    std::mutex mutex;
    std::condition_variable released;
    bool taken = false;
};

} // namespace Kestrova

/*
 * Passes one permit between threads through a flag, with the mutex held only while the flag is
 * checked or changed.
 */
#include "comms/TCommsManagerLock.h"

#include <chrono>

namespace Kestrova {

bool TCommsManagerLock::TryTake(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    // A fixed deadline keeps spurious wake-ups from lengthening the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    if (!released.wait_until(lock, deadline, [this] { return !taken; }))
        return false;
    taken = true;
    return true;
}

void TCommsManagerLock::Release()
{
    std::lock_guard<std::mutex> lock(mutex);
    taken = false;
    released.notify_one();
}

} // namespace Kestrova

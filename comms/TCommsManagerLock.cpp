#include "comms/TCommsManagerLock.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

namespace Kestrova {

bool TCommsManagerLock::TryTake(int timeoutMs)
{
    QMutexLocker locker(&mutex);
    QDeadlineTimer deadline(timeoutMs > 0 ? timeoutMs : 0);
    while (taken) {
        if (deadline.hasExpired())
            return false;
        released.wait(&mutex, deadline);
    }
    taken = true;
    return true;
}

void TCommsManagerLock::Release()
{
    QMutexLocker locker(&mutex);
    taken = false;
    released.wakeOne();
}

bool TCommsManagerLock::IsTaken() const
{
    QMutexLocker locker(&mutex);
    return taken;
}

} // namespace Kestrova

/*
 * Takes and releases a system file lock through the platform layer; a handle of 0 or more means
 * held.
 */
#include "foundation/TFileLock.h"

#include "foundation/platformlayer.h"

namespace Kestrova {

TFileLock::TFileLock(const QString &path, TAccess access) : path(path), access(access) {}

TFileLock::~TFileLock()
{
    Unlock();
}

TFileLock::TResult TFileLock::TryLock()
{
    if (IsLocked())
        return Locked;
    // Starts false, so that a call that merely fails is answered with Failed, not HeldElsewhere.
    bool held = false;
    error.clear();
    handle = PlatformTryLockFile(path, access == OwnerOnly, held, error);
    if (IsLocked())
        return Locked;
    return held ? HeldElsewhere : Failed;
}

void TFileLock::Unlock()
{
    if (!IsLocked())
        return;
    PlatformReleaseFileLock(handle, path);
    handle = -1;
}

} // namespace Kestrova

#pragma once

#include <QString>

namespace Kestrova {

// Keeps a second holder of one file away: the system's lock on the open file, held by this
// process until released or until it ends, however it ends. Nothing is read from the file, so
// whatever a lock file left behind holds (nothing after a power cut, the record of a process
// that is gone or of another computer) keeps no one away. The file is made when missing and
// removed on release.
class TFileLock
{
public:
    enum TResult { Locked, HeldElsewhere, Failed };
    // Who may read a lock file this makes: everyone the user's usual modes let, or its owner.
    enum TAccess { UsualModes, OwnerOnly };

    explicit TFileLock(const QString &path, TAccess access = UsualModes);
    // Releases the lock when held.
    ~TFileLock();
    TFileLock(const TFileLock &) = delete;
    TFileLock &operator=(const TFileLock &) = delete;

    // Takes the lock without waiting. Failed: the file could not be made or locked (ErrorString
    // tells why), so whether another holder has it is not known.
    TResult TryLock();
    bool IsLocked() const { return handle >= 0; }
    void Unlock();
    QString Path() const { return path; }
    QString ErrorString() const { return error; }

private:
    const QString path;
    const TAccess access;
    qintptr handle = -1;
    QString error;
};

} // namespace Kestrova

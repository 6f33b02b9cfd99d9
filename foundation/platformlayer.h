#ifndef KESTROVA_FOUNDATION_PLATFORMLAYER_H
#define KESTROVA_FOUNDATION_PLATFORMLAYER_H

#include "foundation/systemservices.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What each platform's file provides behind the system services besides
// their public functions. Only the foundation uses it, and its tests to check
// the functions that read system files.

// The machine's own clock.
TSystemClock &PlatformSystemClock();

// Whether both paths lead to one file on disk, whatever links or folders lie on the way (a hard
// link names the same file under another path); false when either does not exist.
bool PlatformIsSameFile(const QString &first, const QString &second);

// Takes the system's advisory lock on the file at the path, made when missing (readable by its
// owner only when ownerOnly is set, else with the user's usual modes), without waiting. The lock belongs to the open file: it keeps every other opening away, in this
// process or another, and goes when the file is closed or the process ends, however it ends.
// Returns the open file's handle, or -1: held then tells whether another holder has the lock;
// when not, error says why the file could not be locked.
qintptr PlatformTryLockFile(const QString &path, bool ownerOnly, bool &held, QString &error);

// Removes the locked file from its path while the lock still keeps others away, then closes
// the handle, which releases the lock.
void PlatformReleaseFileLock(qintptr handle, const QString &path);

// The companion server's settings folder under the machine-wide program-data
// folder of Windows: cut the first configuration location that names
// "ProgramData" after that word, else take the first fixed disk's root ("C:/"
// without one). Kept apart from the platform so that the rule can be checked
// anywhere.
QString ProgramDataServerFolder(const QStringList &configLocations,
                                const QList<QStringList> &disks);

#ifdef Q_OS_LINUX
// Memory load from the text of /proc/meminfo; -1 when the text lacks the
// totals. A machine without swap counts its swap term as 0.
int MemoryLoadFromMeminfo(const QByteArray &meminfo);

// The drive-type number of a mounted file system, by its type name: "4"
// network, "5" optical, "6" memory, "3" any other (a local fixed disk).
QString DriveTypeForFileSystem(const QByteArray &fileSystemType);
#endif

#endif

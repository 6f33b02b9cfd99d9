// The Linux stand-ins for the platform services: system services, the
// same-file check of the file copy, file locks and the companion server's settings folder.
#include "foundation/filesandhosts.h"
#include "foundation/platformlayer.h"
#include "foundation/systemservices.h"

#ifdef Q_OS_LINUX

#include <QFile>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TLinuxClock : public TSystemClock
{
public:
    bool SetLocalTime(const QDate &date, const QTime &time) override
    {
        if (!date.isValid() || !time.isValid()) {
            errno = EINVAL;
            return false;
        }
        std::tm fields{};
        fields.tm_year = date.year() - 1900;
        fields.tm_mon = date.month() - 1;
        fields.tm_mday = date.day();
        fields.tm_hour = time.hour();
        fields.tm_min = time.minute();
        fields.tm_sec = time.second();
        fields.tm_isdst = -1; // the zone's rules decide, as for any local time
        errno = 0;
        const std::time_t seconds = std::mktime(&fields);
        if (seconds == std::time_t(-1)) {
            if (errno == 0)
                errno = EINVAL;
            return false;
        }
        const timespec now{seconds, long(time.msec()) * 1000000L};
        return clock_settime(CLOCK_REALTIME, &now) == 0;
    }
};

// The number after "<key>:" in /proc/meminfo (in kB), or -1.
qint64 MeminfoValue(const QByteArray &meminfo, const QByteArray &key)
{
    for (const QByteArray &line : meminfo.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0 || line.left(colon) != key)
            continue;
        QByteArray number = line.mid(colon + 1).trimmed();
        const int space = number.indexOf(' ');
        if (space >= 0)
            number.truncate(space);
        bool ok = false;
        const qint64 value = number.toLongLong(&ok);
        return ok && value >= 0 ? value : -1;
    }
    return -1;
}

} // namespace

TSystemClock &PlatformSystemClock()
{
    static TLinuxClock clock;
    return clock;
}

QString LastErrorText()
{
    const int code = errno;
    if (!strerrordesc_np(code))
        return QStringLiteral("Unknown Error %1").arg(code);
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer)).trimmed();
}

bool PlatformIsSameFile(const QString &first, const QString &second)
{
    struct stat a
    {};
    struct stat b
    {};
    return ::stat(QFile::encodeName(first).constData(), &a) == 0
           && ::stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev
           && a.st_ino == b.st_ino;
}

namespace {

bool IsFileAtPath(int handle, const QByteArray &path)
{
    struct stat opened
    {};
    struct stat named
    {};
    return ::fstat(handle, &opened) == 0 && ::lstat(path.constData(), &named) == 0
           && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

qintptr PlatformTryLockFile(const QString &path, bool ownerOnly, bool &held, QString &error)
{
    held = false;
    const QByteArray name = QFile::encodeName(path);
    // A holder removes the file before it lets go, so a lock taken on a file that has left its
    // path meanwhile keeps no one away: then the file now at the path is locked instead.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Not handed on to the programs this one starts: a child would keep the lock.
        const int handle = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                                  ownerOnly ? 0600 : 0666);
        if (handle < 0) {
            error = LastErrorText();
            return -1;
        }
        // flock, not fcntl: a second opening in the same process is kept away too, and closing
        // another handle of the file does not drop the lock.
        if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
            held = errno == EWOULDBLOCK;
            error = held ? QString() : LastErrorText();
            ::close(handle);
            return -1;
        }
        if (IsFileAtPath(handle, name))
            return handle;
        ::close(handle);
    }
    error = QStringLiteral("The lock file keeps being replaced");
    return -1;
}

void PlatformReleaseFileLock(qintptr handle, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (IsFileAtPath(int(handle), name))
        ::unlink(name.constData());
    ::close(int(handle));
}

int MemoryLoadFromMeminfo(const QByteArray &meminfo)
{
    const qint64 total = MeminfoValue(meminfo, "MemTotal");
    qint64 available = MeminfoValue(meminfo, "MemAvailable");
    if (available < 0)
        available = MeminfoValue(meminfo, "MemFree");
    if (total <= 0 || available < 0)
        return -1;
    const double memoryLoad = 100.0 - double(std::min(available, total)) * 100.0 / double(total);

    double swapLoad = 0.0; // no swap: nothing in use
    const qint64 swapTotal = MeminfoValue(meminfo, "SwapTotal");
    const qint64 swapFree = MeminfoValue(meminfo, "SwapFree");
    if (swapTotal > 0 && swapFree >= 0)
        swapLoad = 100.0 - double(std::min(swapFree, swapTotal)) * 100.0 / double(swapTotal);

    return int(std::max(memoryLoad, swapLoad));
}

int MemoryLoadPercent()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return std::max(0, MemoryLoadFromMeminfo(file.readAll()));
}

QString DriveTypeForFileSystem(const QByteArray &fileSystemType)
{
    static const char *const network[]
        = {"nfs", "nfs4", "cifs",  "smb3",       "smbfs", "ncpfs",
           "afs", "9p",   "sshfs", "fuse.sshfs", "ceph",  "glusterfs"};
    static const char *const optical[] = {"iso9660", "udf"};
    static const char *const memory[] = {"tmpfs", "ramfs"};
    const auto isOneOf = [&fileSystemType](const auto &names) {
        return std::any_of(std::begin(names), std::end(names),
                           [&fileSystemType](const char *name) { return fileSystemType == name; });
    };
    if (isOneOf(network))
        return QStringLiteral("4");
    if (isOneOf(optical))
        return QStringLiteral("5");
    if (isOneOf(memory))
        return QStringLiteral("6");
    return QStringLiteral("3");
}

QList<QStringList> ListLogicalDisks()
{
    QList<QStringList> disks;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        const QString caption = volume.rootPath();
        const QString root
            = caption.endsWith(QLatin1Char('/')) ? caption : caption + QLatin1Char('/');
        disks.append({root, caption, DriveTypeForFileSystem(volume.fileSystemType())});
    }
    return disks;
}

QString ServerSettingsDirectory()
{
    // The machine-wide configuration folder is the last of the configuration
    // locations (/etc/xdg unless XDG_CONFIG_DIRS names others).
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::ConfigLocation);
    return locations.size() < 2 ? QString() : locations.last() + QLatin1String("/KestrovaServer/");
}

#endif
